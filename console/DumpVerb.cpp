#include "console/DumpRecords.h"
#include "console/Run.h"

#include "security/EntryParts.h"

namespace {

constexpr BYTE MainRead =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The reads of an item, in the order of its record's failures: owner, group and DACL; the
// SACL; the label.
constexpr size_t MainAt = 0;
constexpr size_t SaclAt = 1;
constexpr size_t LabelAt = 2;
constexpr BYTE ReadParts[] = {MainRead, SACL_SECURITY_INFORMATION, LABEL_SECURITY_INFORMATION};

// Why a SACL is not read where the security privilege is not held: no SACL can be.
constexpr const wchar_t* NoPrivilegeText = L"privil\u00e8ge de s\u00e9curit\u00e9 non d\u00e9tenu";

// The record of the item being read, held until the walk has said whether its children could
// all be listed, which it does before it reaches the next item: a record is written when the
// walk reaches the next item, and the last one when the walk ends.
class TDumpWriter final : public TWalkFollower {
  public:
    TDumpWriter(TDumpOut& out, TRunWatch* watch) noexcept : out_(out), watch_(watch) {}

    // The item whose reads follow.
    void Begin(const TWalkItem& item)
    {
        Flush();
        pending_ = true;
        item_ = item;
        listed_ = item.Kind == TItemKind::File ? std::nullopt : std::optional(true);
        for (bool& read : read_)
            read = false;
        failures_.clear();
    }
    void Read(size_t at, const std::vector<BYTE>& block)
    {
        blocks_[at].assign(block.begin(), block.end());
        read_[at] = true;
    }
    void Unread(size_t at, const std::wstring& why) { failures_.push_back({ReadParts[at], why}); }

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
        // A key that does not open is in the dump all the same, with nothing read: a dump
        // without it would say it was deleted.
        if (what == TSkipWhat::Open && !current) {
            Begin(item);
            listed_ = false;
            for (size_t at = 0; at < std::size(ReadParts); ++at)
                Unread(at, reason.Message());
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
        std::optional<std::span<const BYTE>>* reads[] = {&item.Main, &item.Sacl, &item.Label};
        for (size_t at = 0; at < std::size(ReadParts); ++at)
            if (read_[at])
                *reads[at] = std::span<const BYTE>(blocks_[at]);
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
    std::vector<BYTE> blocks_[std::size(ReadParts)]; // kept from one item to the next
    bool read_[std::size(ReadParts)] = {};
    std::vector<TUnreadPart> failures_;
    std::optional<std::wstring> start_;
};

// dump's check: every part of the item read, owner and group with the DACL, the label with
// them where the system gives them together, the SACL where the security privilege is held.
// A part that cannot be read is said so in the record, and reported as a skip when asked for.
class TDumpCheck final : public TItemCheck {
  public:
    TDumpCheck(TDumpWriter& writer, TRunEvents& events, bool withSacl) noexcept
        : writer_(writer), events_(events), withSacl_(withSacl)
    {
    }

    SECURITY_INFORMATION Parts() const noexcept override
    {
        return MainRead | LABEL_SECURITY_INFORMATION | (withSacl_ ? SACL_SECURITY_INFORMATION : 0);
    }

    // A key's SACL reads only through a handle opened with the right to it.
    TKeyUse KeyUse() const noexcept override
    {
        return withSacl_ ? TKeyUse::Descriptor : TKeyUse::List;
    }

    DWORD Check(TACLSpec& reader, const TLoad& load, const TWalkItem& item, TSkipWhat&) override
    {
        writer_.Begin(item);
        // The label after the owner, group and DACL, both taken from the block fetched for them
        // together, before the SACL's own fetch replaces it.
        const struct {
            size_t at;
            TSkipWhat what;
        } reads[] = {
            {MainAt, TSkipWhat::Dacl}, {LabelAt, TSkipWhat::Label}, {SaclAt, TSkipWhat::Sacl}};
        for (const auto& read : reads) {
            if (read.at == SaclAt && !withSacl_) {
                writer_.Unread(read.at, NoPrivilegeText);
                continue;
            }
            try {
                if (const DWORD refused = load(ReadParts[read.at])) {
                    const EFileAccess failure(refused);
                    writer_.Unread(read.at, failure.Message());
                    events_.Skipped(item, read.what, failure);
                }
                else {
                    writer_.Read(read.at, reader.DescriptorBytes());
                }
            }
            catch (const Exception& e) {
                writer_.Unread(read.at, e.Message());
                events_.Skipped(item, read.what, e);
            }
        }
        return 0; // each read's failure is in the record and reported above
    }

  private:
    TDumpWriter& writer_;
    TRunEvents& events_;
    bool withSacl_;
};

} // namespace

// Every item's whole descriptor at and below the item, in an order that any system gives
// alike, then the closing record: what diff compares.
int RunDump(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    TDumpOut records(command.Format, out, readers.Lookup);
    records.Start();
    TDumpWriter writer(records, readers.Watch);
    // The program enables the privilege where the user holds it, before the readers are made.
    const bool withSacl = PrivilegeEnabled(SecurityPrivilegeIndex);
    const int status = Walk(
        command, readers, nullptr, problems,
        [&](TRunEvents& events) {
            events.Follow(&writer);
            return std::make_unique<TDumpCheck>(writer, events, withSacl);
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
