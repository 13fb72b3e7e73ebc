#include "console/EntryRecords.h"
#include "console/Run.h"

#include "security/acl2.h"

namespace {

// find's check: every entry of the label part, the DACL and, where it can be read, the SACL
// that names the SID is a row. A part that cannot be read loses none of the others.
class TSidSearch final : public TItemCheck {
  public:
    // withSacl: the security privilege is on, so that a SACL may be read and a refusal of it
    // is a skip; without it every SACL read is refused, which says nothing of the item.
    TSidSearch(PSID sid, TAccount& lookup, TRecordsOf<TEntryRow>& rows, TRunEvents& events,
               TRunWatch* watch, bool withSacl) noexcept
        : sid_(sid), lookup_(lookup), rows_(rows), events_(events), watch_(watch),
          withSacl_(withSacl)
    {
    }

    // A key's SACL reads only through a handle opened with the right to it.
    TKeyUse KeyUse() const noexcept override
    {
        return withSacl_ ? TKeyUse::Descriptor : TKeyUse::List;
    }

    SECURITY_INFORMATION Parts() const noexcept override
    {
        return LABEL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;
    }

    DWORD Check(TACLSpec& reader, const TLoad& load, const TWalkItem& item, TSkipWhat&) override
    {
        bool found = false;
        for (const TEntryPart& part : EntryParts) {
            const auto skip = [&](const Exception& e) {
                if (part.Value == LabelPart.Value)
                    events_.Skipped(item, TSkipWhat::Label, e);
                else if (part.Value == DaclPart.Value)
                    events_.Skipped(item, TSkipWhat::Dacl, e);
                else if (withSacl_)
                    events_.Skipped(item, TSkipWhat::Sacl, e);
            };
            try {
                if (const DWORD refused = load(part.Value)) {
                    skip(EFileAccess(refused));
                    continue;
                }
            }
            catch (const Exception& e) {
                skip(e);
                continue;
            }
            for (int i = 0; i < reader.Count(); ++i) {
                TACESpec& entry = reader.GetEntry(i);
                const PSID sid = entry.Account().Sid();
                if (!sid || !::EqualSid(sid, sid_))
                    continue;
                const TEntryCells cells = EntryCells(entry, item.Kind, lookup_, TEntryText::Line);
                rows_.Write(EntryRowOf(ItemName(item), true, part, entry, cells));
                found = true;
            }
        }
        if (found && watch_)
            watch_->Found();
        return 0; // each part's refusal is reported above
    }

  private:
    PSID sid_;
    TAccount& lookup_;
    TRecordsOf<TEntryRow>& rows_;
    TRunEvents& events_;
    TRunWatch* watch_;
    bool withSacl_;
};

} // namespace

// The entries that name an account, in the label part, the DACL and where the security
// privilege allows it the SACL, of an item and everything below it.
int RunFind(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    std::vector<BYTE> sid = GivenSid(command.Account, readers.Lookup);
    TRecordsOf<TEntryRow> rows(EntryRecords, command.Format, out);
    rows.Start();
    // The program enables the privilege where the user holds it, before the readers are made.
    const bool withSacl = PrivilegeEnabled(SecurityPrivilegeIndex);
    return Walk(
        command, readers, nullptr, problems,
        [&](TRunEvents& events) {
            return std::make_unique<TSidSearch>(sid.data(), readers.Lookup, rows, events,
                                                readers.Watch, withSacl);
        },
        withSacl
            ? std::wstring()
            : std::wstring(L" ; SACL non recherch\u00e9es : privil\u00e8ge de s\u00e9curit\u00e9 "
                           L"non d\u00e9tenu"));
}
