#include "console/DumpRecords.h"
#include "console/Run.h"

#include "security/DescriptorRead.h"

namespace {

// Every part of a descriptor that holds something of the item's: the SACL where the security
// privilege is held, since no SACL can be read without it.
constexpr SECURITY_INFORMATION DumpParts =
    HolderParts | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

// Why a SACL is not read where the security privilege is not held.
constexpr const wchar_t* NoPrivilegeText = L"privil\u00e8ge de s\u00e9curit\u00e9 non d\u00e9tenu";

// The record of the item being read, held until the walk has said whether its children could
// all be listed, which it does before it reaches the next item: a record is written when the
// walk reaches the next item, and the last one when the walk ends.
class TDumpWriter final : public TWalkFollower {
  public:
    TDumpWriter(TDumpOut& out, TRunWatch* watch) noexcept : out_(out), watch_(watch) {}

    // The item whose parts were read into parts (which the writer reads until the record is
    // written), with what was refused besides.
    void Begin(const TWalkItem& item, const TDescriptorParts& parts,
               std::vector<TUnreadPart> refused)
    {
        Flush();
        pending_ = true;
        item_ = item;
        listed_ = item.Kind == TItemKind::File ? std::nullopt : std::optional(true);
        // The reader reads the next item into the same parts: the record keeps its own copy.
        descriptor_.assign(parts.Descriptor.begin(), parts.Descriptor.end());
        read_ = parts.Read;
        failures_ = std::move(refused);
        for (const TDescriptorParts::TFailure& failure : parts.Failures)
            failures_.push_back(
                {static_cast<BYTE>(failure.Parts), EFileAccess(failure.Code).Message()});
    }

    void Reached(const TWalkItem& item) override
    {
        Flush();
        if (!start_)
            start_ = ItemName(item);
    }

    void Failed(const TWalkItem& item, TSkipWhat what, const Exception& reason) override
    {
        const bool current = pending_ && item.Kind == item_.Kind && item.Hive == item_.Hive &&
                             item.Path == item_.Path;
        if (what == TSkipWhat::Listing) {
            if (current)
                listed_ = false;
            return;
        }
        // An item that does not open is in the dump all the same, with nothing read: a dump
        // without it would say it was deleted.
        if (what == TSkipWhat::Open && !current) {
            Begin(item, TDescriptorParts(), {{static_cast<BYTE>(DumpParts), reason.Message()}});
            listed_ = item.Kind == TItemKind::File ? std::nullopt : std::optional(false);
        }
        // A part that could not be read is in the record already.
    }

    void Flush()
    {
        if (!pending_)
            return;
        pending_ = false;
        TDumpedItem item;
        item.Item = ItemName(item_);
        item.Kind = item_.Kind;
        item.Listed = listed_;
        item.Descriptor = descriptor_;
        item.Read = read_;
        item.Failures = failures_;
        out_.Item(item);
        if (watch_)
            watch_->Found();
    }

    // The start's name, as its record gives it: the first item the walk reached.
    const std::optional<std::wstring>& Start() const noexcept { return start_; }

  private:
    TDumpOut& out_;
    TRunWatch* watch_;
    bool pending_ = false;
    TWalkItem item_;
    std::optional<bool> listed_;
    std::vector<BYTE> descriptor_; // kept from one item to the next, for its room
    SECURITY_INFORMATION read_ = 0;
    std::vector<TUnreadPart> failures_;
    std::optional<std::wstring> start_;
};

// dump's check: each item's parts read through a handle of its own in one call where the
// system gives them together, part by part where it refuses that call; the walk fetches no
// part for it. What could not be read is said so in the record, and reported as a skip when
// asked for.
class TDumpCheck final : public TItemCheck {
  public:
    TDumpCheck(TDumpWriter& writer, TRunEvents& events, TDescriptorReader& reader,
               TRegistryExt& registry, bool withSacl) noexcept
        : writer_(writer), events_(events), reader_(reader), registry_(registry),
          withSacl_(withSacl)
    {
    }

    SECURITY_INFORMATION Parts() const noexcept override { return 0; }

    // A key's SACL reads only through a handle opened with the right to it.
    TKeyUse KeyUse() const noexcept override
    {
        return withSacl_ ? TKeyUse::Descriptor : TKeyUse::List;
    }

    DWORD Check(TACLSpec&, const TLoad&, const TWalkItem& item, TSkipWhat& step) override
    {
        const SECURITY_INFORMATION parts = DumpParts | (withSacl_ ? SACL_SECURITY_INFORMATION : 0);
        step = TSkipWhat::Open;
        if (item.Kind == TItemKind::Key) {
            // The walk has just opened the key as the registry object's current key.
            reader_.ReadKey(registry_.CurrentKey(), parts, parts_);
        }
        else {
            try {
                reader_.ReadPath(ItemName(item), parts, parts_);
            }
            catch (const EFileAccess& e) {
                // The item does not open: reported as the walk reports it, and recorded so.
                events_.Skipped(item, TSkipWhat::Open, e);
                return 0;
            }
        }
        std::vector<TUnreadPart> refused;
        if (!withSacl_)
            refused.push_back({SACL_SECURITY_INFORMATION, NoPrivilegeText});
        writer_.Begin(item, parts_, std::move(refused));
        for (const TDescriptorParts::TFailure& failure : parts_.Failures)
            events_.Skipped(item, SkipWhatOf(failure.Parts), EFileAccess(failure.Code));
        return 0; // each part's refusal is in the record and reported above
    }

  private:
    TDumpWriter& writer_;
    TRunEvents& events_;
    TDescriptorReader& reader_;
    TRegistryExt& registry_;
    bool withSacl_;
    TDescriptorParts parts_; // each item's read, its room kept
};

} // namespace

// Every item's whole descriptor at and below the item, in an order that any system gives
// alike, then the closing record: what diff compares.
int RunDump(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    TDumpOut records(command.Format, out, readers.Lookup);
    records.Start();
    TDumpWriter writer(records, readers.Watch);
    TDescriptorReader system;
    TDescriptorReader& reader = readers.Descriptors ? *readers.Descriptors : system;
    // The program enables the privilege where the user holds it, before the readers are made.
    const bool withSacl = PrivilegeEnabled(SecurityPrivilegeIndex);
    const int status = Walk(
        command, readers, nullptr, problems,
        [&](TRunEvents& events) {
            events.Follow(&writer);
            return std::make_unique<TDumpCheck>(writer, events, reader, readers.Registry, withSacl);
        },
        withSacl ? std::wstring() : L" ; SACL non lues : " + std::wstring(NoPrivilegeText), true);
    writer.Flush();
    // A dump that gave no result has no closing record: diff refuses it as cut short.
    if (status != StatusDone && status != StatusStopped)
        return status;
    TWords options;
    if (command.Files)
        options.push_back(DumpFilesOption);
    if (command.ReportSkipped)
        options.push_back(DumpSkippedOption);
    records.End(writer.Start().value_or(command.Item), options, status == StatusDone);
    return status;
}
