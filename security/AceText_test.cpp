// Readable texts of entries: kinds, rights per kind of object, label policy and level,
// inheritance flags, the whole tip, and the account cells of a run of entries.
#include "security/AceText.h"

#include "security/acl2_test_support.h"
#include "testsupport/EntryCases.h"
#include "testsupport/FakeAccount.h"

#include <optional>

using namespace acl2test;

namespace {

TEST(AceKind, EachKindAndItsText)
{
    struct Case {
        BYTE type;
        BYTE flags;
        TAceKind kind;
        const wchar_t* text;
    };
    const Case cases[] = {
        {ACCESS_ALLOWED_ACE_TYPE, 0, TAceKind::Allowed, L"Autorisation"},
        {ACCESS_ALLOWED_ACE_TYPE, FAILED_ACCESS_ACE_FLAG, TAceKind::Allowed, L"Autorisation"},
        {ACCESS_DENIED_ACE_TYPE, OBJECT_INHERIT_ACE | INHERITED_ACE, TAceKind::Denied, L"Refus"},
        {SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG, TAceKind::AuditSuccess,
         L"Audit des succès"},
        {SYSTEM_AUDIT_ACE_TYPE, FAILED_ACCESS_ACE_FLAG, TAceKind::AuditFailure,
         L"Audit des échecs"},
        {SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG,
         TAceKind::AuditBoth, L"Audit des succès et des échecs"},
        {SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG | CONTAINER_INHERIT_ACE,
         TAceKind::AuditSuccess, L"Audit des succès"},
        {SYSTEM_AUDIT_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE,
         TAceKind::Audit, L"Audit"},
        {SYSTEM_MANDATORY_LABEL_ACE_TYPE, 0, TAceKind::Label, L"Label obligatoire"},
        {SYSTEM_ALARM_ACE_TYPE, 0, TAceKind::Other, L"Alarme (réservée, type 0x03)"},
        {ACCESS_ALLOWED_COMPOUND_ACE_TYPE, 0, TAceKind::Other,
         L"Autorisation (composée, type 0x04)"},
        {ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, TAceKind::Allowed, L"Autorisation (objet, type 0x05)"},
        {ACCESS_DENIED_OBJECT_ACE_TYPE, 0, TAceKind::Denied, L"Refus (objet, type 0x06)"},
        {SYSTEM_AUDIT_OBJECT_ACE_TYPE, FAILED_ACCESS_ACE_FLAG, TAceKind::AuditFailure,
         L"Audit des échecs (objet, type 0x07)"},
        {SYSTEM_ALARM_OBJECT_ACE_TYPE, 0, TAceKind::Other, L"Alarme (objet, type 0x08)"},
        {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, TAceKind::Allowed,
         L"Autorisation (conditionnelle, type 0x09)"},
        {ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, TAceKind::Denied, L"Refus (conditionnel, type 0x0A)"},
        {ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0, TAceKind::Allowed,
         L"Autorisation (objet, conditionnelle, type 0x0B)"},
        {ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE, 0, TAceKind::Denied,
         L"Refus (objet, conditionnel, type 0x0C)"},
        {SYSTEM_AUDIT_CALLBACK_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG, TAceKind::AuditSuccess,
         L"Audit des succès (conditionnel, type 0x0D)"},
        {SYSTEM_ALARM_CALLBACK_ACE_TYPE, 0, TAceKind::Other, L"Alarme (conditionnelle, type 0x0E)"},
        {SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE, 0, TAceKind::Audit,
         L"Audit (objet, conditionnel, type 0x0F)"},
        {SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE, 0, TAceKind::Other,
         L"Alarme (objet, conditionnelle, type 0x10)"},
        {0x12, SUCCESSFUL_ACCESS_ACE_FLAG, TAceKind::Other, L"Attribut de ressource (type 0x12)"},
        {0x13, 0, TAceKind::Other, L"Stratégie d'accès centralisée (type 0x13)"},
        {0x14, 0, TAceKind::Other, L"Label d'approbation de processus (type 0x14)"},
        {0x15, 0, TAceKind::Other, L"Filtre d'accès (type 0x15)"},
        {0x16, 0, TAceKind::Other, L"Type 0x16 non décodé"},
        {0x1F, SUCCESSFUL_ACCESS_ACE_FLAG, TAceKind::Other, L"Type 0x1F non décodé"},
        {0xFF, 0, TAceKind::Other, L"Type 0xFF non décodé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", flags " << int(c.flags));
        EXPECT_EQ(AceKind(c.type, c.flags), c.kind);
        EXPECT_EQ(AceKindText(c.type, c.flags), c.text);
    }
}

TEST(AceKind, EntriesAsTheReaderDecodesThem)
{
    FakeFileReader reader;
    reader.Parts()[DACL_SECURITY_INFORMATION] =
        DaclDescriptor({RawAce(ACCESS_DENIED_ACE_TYPE, 0, FILE_WRITE_DATA, L"S-1-1-0"),
                        testsupport::ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_ALL_ACCESS,
                                               nullptr, nullptr, L"S-1-1-0"),
                        RawAce(0x1F, 0, FILE_ALL_ACCESS, L"S-1-1-0"),
                        RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-5-18")});
    reader.LoadFromFile(L"crafted");
    const TAceKind expected[] = {TAceKind::Denied, TAceKind::Allowed, TAceKind::Other,
                                 TAceKind::Allowed};
    ASSERT_EQ(reader.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        TACESpec& entry = reader.GetEntry(i);
        EXPECT_EQ(AceKind(entry.AceType, entry.AceFlags), expected[i]) << i;
    }
    // Each entry keeps its own type: the object entry and the unknown one are told apart.
    EXPECT_EQ(AceKindText(reader.GetEntry(1).AceType, 0), L"Autorisation (objet, type 0x05)");
    EXPECT_EQ(AceKindText(reader.GetEntry(2).AceType, 0), L"Type 0x1F non décodé");
}

TEST(AccessRightsText, MasksPerKindOfObject)
{
    using enum TItemKind;
    struct Case {
        DWORD mask;
        TItemKind objectClass;
        const wchar_t* text;
    };
    const Case cases[] = {
        // The sets icacls names, by the values it prints them for.
        {0x001F01FF, File, L"F"},
        {0x001301BF, File, L"M"},
        {0x001200A9, File, L"RX"},
        {0x00120089, File, L"R"},
        {0x00100116, File, L"W"},
        {0x00110000, File, L"D"},
        // A set with one right more or less is spelled out.
        {0x00120116, File,
         L"WriteData, AppendData, WriteEA, WriteAttributes, READ_CONTROL, SYNCHRONIZE"},
        {0x001200A8, File, L"ReadEA, Execute, ReadAttributes, READ_CONTROL, SYNCHRONIZE"},
        {0x001F01FF & ~FILE_DELETE_CHILD, File,
         L"ReadData, WriteData, AppendData, ReadEA, WriteEA, Execute, ReadAttributes, "
         L"WriteAttributes, DELETE, READ_CONTROL, WRITE_DAC, WRITE_OWNER, SYNCHRONIZE"},
        {0x80000000, File, L"GENERIC_READ"},
        {0xA0000000, File, L"GENERIC_READ, GENERIC_EXECUTE"},
        {0x10000000, File, L"GENERIC_ALL"},
        {0x03000000, File, L"ACCESS_SYSTEM_SECURITY, MAXIMUM_ALLOWED"},
        {0x000C0000, File, L"WRITE_DAC, WRITE_OWNER"},
        {0x00000201, File, L"ReadData, 0x00000200"},
        {0x0C000000, File, L"0x0C000000"},
        {0x40000000 | 0x00400000, File, L"GENERIC_WRITE, 0x00400000"},
        {0, File, L"aucun droit"},
        // Every specific right by name: a right missing from its table shows as hexadecimal.
        {0x000001FF, File,
         L"ReadData, WriteData, AppendData, ReadEA, WriteEA, Execute, DeleteChild, "
         L"ReadAttributes, WriteAttributes"},
        {0x0000003F, Key,
         L"QueryValue, SetValue, CreateSubKey, EnumerateSubKeys, Notify, CreateLink"},

        {0x000F003F, Key, L"KA"},
        {0x00020019, Key, L"KR"},
        {0x00020006, Key, L"KW"},
        {0x0002001F, Key,
         L"QueryValue, SetValue, CreateSubKey, EnumerateSubKeys, Notify, READ_CONTROL"},
        // The registry view bits belong to an open call, not to a stored mask.
        {0x00000300, Key, L"0x00000300"},
        {0x00020319, Key, L"QueryValue, EnumerateSubKeys, Notify, READ_CONTROL, 0x00000300"},
        {0x80000000, Key, L"GENERIC_READ"},
        {0x00010020, Key, L"CreateLink, DELETE"},
        {0, Key, L"aucun droit"},

        // The same bits mean other rights on the other kind of object.
        {0x001F01FF, Key,
         L"QueryValue, SetValue, CreateSubKey, EnumerateSubKeys, Notify, CreateLink, DELETE, "
         L"READ_CONTROL, WRITE_DAC, WRITE_OWNER, SYNCHRONIZE, 0x000001C0"},
        {0x001200A9, Key,
         L"QueryValue, EnumerateSubKeys, CreateLink, READ_CONTROL, SYNCHRONIZE, "
         L"0x00000080"},
        {0x000F003F, File,
         L"ReadData, WriteData, AppendData, ReadEA, WriteEA, Execute, DELETE, READ_CONTROL, "
         L"WRITE_DAC, WRITE_OWNER"},
        {0x00020019, File, L"ReadData, ReadEA, WriteEA, READ_CONTROL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask << ", "
                                        << (c.objectClass == File ? "file" : "key"));
        EXPECT_EQ(AccessRightsText(c.mask, c.objectClass), c.text);
    }
}

TEST(AccessRightsText, GenericRightsOfEachClassReadAsTheirSet)
{
    // What each reader maps a generic right to reads back as a set the reviewer knows.
    TFileACLSpec file;
    TRegACLSpec key;
    EXPECT_EQ(AccessRightsText(file.MapGenericRights(GENERIC_ALL), TItemKind::File), L"F");
    EXPECT_EQ(AccessRightsText(file.MapGenericRights(GENERIC_READ), TItemKind::File), L"RX");
    EXPECT_EQ(AccessRightsText(file.MapGenericRights(GENERIC_WRITE), TItemKind::File), L"M");
    EXPECT_EQ(AccessRightsText(key.MapGenericRights(GENERIC_ALL), TItemKind::Key), L"KA");
    EXPECT_EQ(AccessRightsText(key.MapGenericRights(GENERIC_READ), TItemKind::Key), L"KR");
}

TEST(BitNames, NamesInTableOrderAndTheBitsLeft)
{
    // A name counts only when all its bits are held, as a set of rights does.
    constexpr TBitName Sets[] = {{0x3, L"both"}, {0x1, L"low"}, {0x10, L"high"}};
    struct Case {
        DWORD value;
        std::span<const TBitName> table;
        std::vector<std::wstring> names;
        DWORD left;
    };
    const Case cases[] = {
        {0, AceFlagNames, {}, 0},
        {OBJECT_INHERIT_ACE | INHERITED_ACE | FAILED_ACCESS_ACE_FLAG,
         AceFlagNames,
         {L"OI", L"ID", L"FA"},
         0},
        {0xFF, AceFlagNames, {L"OI", L"CI", L"NP", L"IO", L"ID", L"SA", L"FA"}, 0x20},
        {0x7, LabelPolicyNames, {L"NW", L"NR", L"NX"}, 0},
        {0xC, LabelPolicyNames, {L"NX"}, 0x8},
        {0x3, Sets, {L"both", L"low"}, 0},
        {0x1, Sets, {L"low"}, 0},
        {0x2, Sets, {}, 0x2},
        {0x80000010, Sets, {L"high"}, 0x80000000},
    };
    for (const Case& c : cases) {
        const TBitNames found = BitNames(c.value, c.table);
        EXPECT_EQ(found.Names, c.names) << c.value;
        EXPECT_EQ(found.Left, c.left) << c.value;
    }
}

TEST(LabelText, PolicyOfEachMask)
{
    struct Case {
        DWORD mask;
        const wchar_t* text;
    };
    const Case cases[] = {
        {SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, L"NW"},
        {SYSTEM_MANDATORY_LABEL_NO_READ_UP, L"NR"},
        {SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP, L"NX"},
        {0x3, L"NW, NR"},
        {0x7, L"NW, NR, NX"},
        {0x6, L"NR, NX"},
        {0x9, L"NW, 0x00000008"},
        {0, L"aucune"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelPolicyText(c.mask), c.text) << c.mask;
}

TEST(LabelText, LevelOfEachSid)
{
    struct Case {
        const wchar_t* sid;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"S-1-16-0", L"Non approuvé"},
        {L"S-1-16-4096", L"Bas"},
        {L"S-1-16-8192", L"Moyen"},
        {L"S-1-16-8448", L"Moyen plus"},
        {L"S-1-16-12288", L"Élevé"},
        {L"S-1-16-16384", L"Système"},
        {L"S-1-16-20480", L"Processus protégé"},
        // Other levels and other SIDs show as they are.
        {L"S-1-16-4097", L"S-1-16-4097"},
        {L"S-1-16-12288-1", L"S-1-16-12288-1"},
        {L"S-1-5-4096", L"S-1-5-4096"},
        {L"S-1-5-32-544", L"S-1-5-32-544"},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> sid = SidBytes(c.sid);
        EXPECT_EQ(LabelLevelText(sid.data()), c.text) << ToUtf8(c.sid);
    }
    EXPECT_EQ(LabelLevelText(nullptr), L"");
}

TEST(InheritanceText, EachFlagSpelledOut)
{
    struct Case {
        BYTE flags;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, L"aucun héritage"},
        {OBJECT_INHERIT_ACE, L"(OI) héritage par les fichiers"},
        {CONTAINER_INHERIT_ACE, L"(CI) héritage par les dossiers/sous-clés"},
        {INHERIT_ONLY_ACE, L"(IO) héritage seul"},
        {NO_PROPAGATE_INHERIT_ACE, L"(NP) pas de propagation"},
        {INHERITED_ACE, L"(I) hérité"},
        {OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
         L"(OI) héritage par les fichiers, (CI) héritage par les dossiers/sous-clés"},
        {0x1F, L"(OI) héritage par les fichiers, (CI) héritage par les dossiers/sous-clés, "
               L"(IO) héritage seul, (NP) pas de propagation, (I) hérité"},
        // The audit outcome belongs to the kind.
        {SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG, L"aucun héritage"},
        {FAILED_ACCESS_ACE_FLAG | INHERITED_ACE, L"(I) hérité"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InheritanceText(c.flags), c.text) << int(c.flags);
}

TEST(AceTipText, WholeTipOfEntriesAsTheReaderDecodesThem)
{
    struct Case {
        BYTE part;
        std::vector<BYTE> descriptor;
        TItemKind objectClass;
        const wchar_t* account; // as the caller's row shows it
        const wchar_t* tip;
    };
    const Case cases[] = {
        {DACL_SECURITY_INFORMATION, DescriptorFromSddl(L"D:(A;OICIID;FA;;;BA)"), TItemKind::File,
         L"BUILTIN\\Administrateurs",
         L"Autorisation\r\n"
         L"Compte : BUILTIN\\Administrateurs (S-1-5-32-544)\r\n"
         L"Droits : F\r\n"
         L"Héritage : (OI) héritage par les fichiers, (CI) héritage par les dossiers/sous-clés, "
         L"(I) hérité"},
        {DACL_SECURITY_INFORMATION, DescriptorFromSddl(L"D:(D;;0x00010006;;;WD)"), TItemKind::Key,
         L"\\Tout le monde",
         L"Refus\r\n"
         L"Compte : \\Tout le monde (S-1-1-0)\r\n"
         L"Droits : SetValue, CreateSubKey, DELETE\r\n"
         L"Héritage : aucun héritage"},
        {SACL_SECURITY_INFORMATION, DescriptorFromSddl(L"S:(AU;SAFA;KA;;;WD)"), TItemKind::Key,
         L"\\Tout le monde",
         L"Audit des succès et des échecs\r\n"
         L"Compte : \\Tout le monde (S-1-1-0)\r\n"
         L"Droits : KA\r\n"
         L"Héritage : aucun héritage"},
        {LABEL_SECURITY_INFORMATION, DescriptorFromSddl(L"S:(ML;OICI;NWNR;;;HI)"), TItemKind::File,
         L"S-1-16-12288",
         L"Label obligatoire\r\n"
         L"Compte : S-1-16-12288\r\n"
         L"Niveau : Élevé\r\n"
         L"Stratégie : NW, NR\r\n"
         L"Héritage : (OI) héritage par les fichiers, (CI) héritage par les dossiers/sous-clés"},
        // An account without a name shows as its SID, which the tip names once.
        {DACL_SECURITY_INFORMATION, DescriptorFromSddl(L"D:(A;;FR;;;S-1-5-21-1-2-3-1001)"),
         TItemKind::File, L"S-1-5-21-1-2-3-1001",
         L"Autorisation\r\n"
         L"Compte : S-1-5-21-1-2-3-1001\r\n"
         L"Droits : R\r\n"
         L"Héritage : aucun héritage"},
        // An entry the reader cannot name an account for says why, whatever the cell shows.
        {DACL_SECURITY_INFORMATION, DaclDescriptor({RawAce(0x1F, 0, 0x1F01FF, L"S-1-1-0")}),
         TItemKind::File, L"\\",
         L"Type 0x1F non décodé\r\n"
         L"Compte : aucun (compte non décodé pour ce type)\r\n"
         L"Droits : F\r\n"
         L"Héritage : aucun héritage"},
        {LABEL_SECURITY_INFORMATION,
         testsupport::SaclDescriptor({testsupport::Cut(
             RawAce(SYSTEM_MANDATORY_LABEL_ACE_TYPE, 0, 0x1, L"S-1-16-8192"), 12)}),
         TItemKind::File, L"\\",
         L"Label obligatoire\r\n"
         L"Compte : aucun (le SID dépasse la fin de l'entrée)\r\n"
         L"Niveau : inconnu\r\n"
         L"Stratégie : NW\r\n"
         L"Héritage : aucun héritage"},
        {SACL_SECURITY_INFORMATION,
         testsupport::DescriptorOf(
             std::nullopt,
             testsupport::AclOf({RawAce(SYSTEM_AUDIT_ACE_TYPE, 0x40, 0x1, L"S-1-5-18")},
                                ACL_REVISION_DS, 3)),
         TItemKind::File, L"S-1-5-18",
         L"Audit des succès\r\n"
         L"Compte : S-1-5-18\r\n"
         L"Droits : ReadData\r\n"
         L"Héritage : aucun héritage\r\n"
         L"L'ACL s'arrête ici : 2 entrée(s) annoncée(s) ensuite n'ont pu être lues"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.tip));
        FakeFileReader reader;
        reader.Parts()[c.part] = c.descriptor;
        SetSecurityInfo(reader, c.part);
        reader.LoadFromFile(L"crafted");
        ASSERT_EQ(reader.Count(), 1);
        EXPECT_EQ(AceTipText(reader.GetEntry(0), c.objectClass, c.account), c.tip);
    }
}

// The one entry of a part, as a reader of the descriptor decodes it.
class OneEntry {
  public:
    OneEntry(BYTE part, std::vector<BYTE> descriptor)
    {
        reader_.Parts()[part] = std::move(descriptor);
        SetSecurityInfo(reader_, part);
        reader_.LoadFromFile(L"crafted");
        EXPECT_EQ(reader_.Count(), 1);
    }
    TACESpec& Entry() { return reader_.GetEntry(0); }

  private:
    FakeFileReader reader_;
};

// An entry's cells in the window's form (the tip's lines) and in the console's (one line),
// the accounts named by a fake lookup that answers one name, or fails for a SID of a domain
// out of reach, so that the cells are the same on any system.
TEST(EntryCells, AccountMaskFlagsAndTheDecodedEntryInEitherForm)
{
    constexpr const wchar_t* Unnamed = L"S-1-5-21-1-2-3-1001";
    const struct {
        const char* name;
        BYTE part;
        std::vector<BYTE> descriptor;
        TItemKind objectClass;
        TEntryText form;
        TEntryCells cells;
    } cases[] = {
        {"an inherited file entry, as a tip",
         DACL_SECURITY_INFORMATION,
         DescriptorFromSddl(L"D:(A;OICIID;FA;;;BA)"),
         TItemKind::File,
         TEntryText::Tip,
         {L"DOMAINE\\Compte", L"001F01FF", L"00000013",
          L"Autorisation\r\n"
          L"Compte : DOMAINE\\Compte (S-1-5-32-544)\r\n"
          L"Droits : F\r\n"
          L"Héritage : (OI) héritage par les fichiers, (CI) héritage par les dossiers/sous-clés, "
          L"(I) hérité"}},
        {"a key's denial, as one line",
         DACL_SECURITY_INFORMATION,
         DescriptorFromSddl(L"D:(D;CI;0x00010006;;;WD)"),
         TItemKind::Key,
         TEntryText::Line,
         {L"DOMAINE\\Compte", L"00010006", L"00000002",
          L"Refus; Compte : DOMAINE\\Compte (S-1-1-0); Droits : SetValue, CreateSubKey, DELETE; "
          L"Héritage : (CI) héritage par les dossiers/sous-clés"}},
        {"an audit of an account without a name, as a tip",
         SACL_SECURITY_INFORMATION,
         DescriptorFromSddl(L"S:(AU;FA;FR;;;S-1-5-21-1-2-3-1001)"),
         TItemKind::File,
         TEntryText::Tip,
         {Unnamed, L"00120089", L"00000080",
          L"Audit des échecs\r\n"
          L"Compte : S-1-5-21-1-2-3-1001\r\n"
          L"Droits : R\r\n"
          L"Héritage : aucun héritage"}},
        {"a label entry, as one line",
         LABEL_SECURITY_INFORMATION,
         DescriptorFromSddl(L"S:(ML;OICI;NWNR;;;HI)"),
         TItemKind::File,
         TEntryText::Line,
         {L"DOMAINE\\Compte", L"00000003", L"00000003",
          L"Label obligatoire; Compte : DOMAINE\\Compte (S-1-16-12288); Niveau : Élevé; "
          L"Stratégie : NW, NR; "
          L"Héritage : (OI) héritage par les fichiers, (CI) héritage par les dossiers/sous-clés"}},
        {"an entry without an account, as one line",
         DACL_SECURITY_INFORMATION,
         DaclDescriptor({RawAce(0x1F, 0, 0x1F01FF, L"S-1-1-0")}),
         TItemKind::File,
         TEntryText::Line,
         {L"\\", L"001F01FF", L"00000000",
          L"Type 0x1F non décodé; Compte : aucun (compte non décodé pour ce type); Droits : F; "
          L"Héritage : aucun héritage"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeAccount lookup;
        lookup.Failures = {{Unnamed, ERROR_NONE_MAPPED}};
        lookup.Answer = testsupport::FakeAccount::Names{L"Compte", L"DOMAINE", SidTypeUser};
        OneEntry one(c.part, c.descriptor);
        const TEntryCells cells = EntryCells(one.Entry(), c.objectClass, lookup, c.form);
        EXPECT_EQ(cells.Account, c.cells.Account);
        EXPECT_EQ(cells.Mask, c.cells.Mask);
        EXPECT_EQ(cells.Flags, c.cells.Flags);
        EXPECT_EQ(cells.Text, c.cells.Text);
    }
}

// Every entry of any layout, in both forms: the console's line is the window's tip with each
// line break made "; ", and the other cells are the same.
TEST(EntryCells, EveryLayoutGivesTheSameCellsInBothForms)
{
    const std::vector<testsupport::EntryCase> cases = testsupport::EntryCases();
    FakeFileReader reader;
    reader.Parts()[DACL_SECURITY_INFORMATION] = DaclDescriptor(testsupport::EntryCaseBytes(cases));
    reader.LoadFromFile(L"crafted");
    ASSERT_EQ(reader.Count(), static_cast<int>(cases.size()));
    testsupport::FakeAccount lookup;
    lookup.Failures = {{testsupport::UnknownUser1, ERROR_NONE_MAPPED},
                       {testsupport::UnknownUser2, ERROR_NONE_MAPPED}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const testsupport::EntryCase& c = cases[i];
        SCOPED_TRACE(c.name);
        TACESpec& entry = reader.GetEntry(static_cast<int>(i));
        std::wstring line = c.tip;
        for (size_t at = line.find(L"\r\n"); at != std::wstring::npos; at = line.find(L"\r\n"))
            line.replace(at, 2, L"; ");
        const struct {
            TEntryText form;
            const std::wstring& text;
        } forms[] = {{TEntryText::Tip, c.tip}, {TEntryText::Line, line}};
        for (const auto& form : forms) {
            const TEntryCells cells = EntryCells(entry, TItemKind::File, lookup, form.form);
            EXPECT_EQ(cells.Account, c.sid ? c.sid : L"\\");
            EXPECT_EQ(cells.Mask, HexCell(c.mask));
            EXPECT_EQ(cells.Flags, HexCell(c.flags));
            EXPECT_EQ(cells.Text, form.text);
        }
    }
}

// The account cells of a run of entries, each named through a fake account that counts the
// lookups of each SID and cannot name one account, as a domain out of reach makes it.
class AccountNames : public ::testing::Test {
  protected:
    static constexpr const wchar_t* Unnamed = L"S-1-5-21-1-2-3-1001";

    void SetUp() override
    {
        reader.Parts()[DACL_SECURITY_INFORMATION] =
            DaclDescriptor({RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-1-0"),
                            RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-5-18"),
                            RawAce(ACCESS_DENIED_ACE_TYPE, 0, FILE_WRITE_DATA, Unnamed),
                            RawAce(ACCESS_DENIED_ACE_TYPE, 0, FILE_WRITE_DATA, L"S-1-1-0"),
                            // of a type whose layout is unknown: an entry without a SID
                            RawAce(0x1F, 0, FILE_ALL_ACCESS, L"S-1-5-18"),
                            RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_READ_DATA, Unnamed),
                            RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_READ_DATA, L"S-1-5-18")});
        reader.LoadFromFile(L"crafted");
        ASSERT_EQ(reader.Count(), 7);
    }

    // The cell of each entry, in order.
    std::vector<std::wstring> CellsOf(TAccountNames& names)
    {
        std::vector<std::wstring> cells;
        for (int i = 0; i < reader.Count(); ++i)
            cells.push_back(names.Of(reader.GetEntry(i)));
        return cells;
    }

    // What naming each SID once costs, on a fresh account of the same kind.
    static std::map<std::wstring, int> OneLookupEach()
    {
        std::map<std::wstring, int> lookups;
        for (const wchar_t* text : {L"S-1-1-0", L"S-1-5-18", Unnamed}) {
            std::vector<BYTE> sid = SidBytes(text);
            testsupport::FakeAccount account(Failures(), lookups);
            account.SetSid(sid.data());
            try {
                account.GetFullName();
            }
            catch (const EFileAccess&) {
            }
        }
        return lookups;
    }

    static std::map<std::wstring, DWORD> Failures() { return {{Unnamed, ERROR_NONE_MAPPED}}; }

    FakeFileReader reader;
    std::map<std::wstring, int> lookups;
    testsupport::FakeAccount account{Failures(), lookups};
};

TEST_F(AccountNames, EachSidIsLookedUpOnceUntilClear)
{
    const std::map<std::wstring, int> once = OneLookupEach();
    ASSERT_EQ(once.size(), 3u);
    TAccountNames names(account);
    CellsOf(names);
    CellsOf(names);
    EXPECT_EQ(lookups, once) << "each SID once, however often its entries come";

    names.Clear();
    CellsOf(names);
    std::map<std::wstring, int> twice = once;
    for (auto& [sid, count] : twice)
        count *= 2;
    EXPECT_EQ(lookups, twice) << "after Clear, each SID once more";
}

TEST_F(AccountNames, EachEntryShowsItsAccountCell)
{
    // The cells as AccountCell gives them, each from a fresh account of the same kind.
    std::vector<std::wstring> expected;
    for (int i = 0; i < reader.Count(); ++i) {
        std::map<std::wstring, int> ignored;
        testsupport::FakeAccount fresh(Failures(), ignored);
        expected.push_back(AccountCell(reader.GetEntry(i), fresh));
    }
    // The account that cannot be named shows as its SID, the entry without a SID as "\".
    EXPECT_EQ(expected[2], Unnamed);
    EXPECT_EQ(expected[5], Unnamed);
    EXPECT_EQ(expected[4], L"\\");
    EXPECT_NE(expected[0], expected[1]);

    TAccountNames names(account);
    EXPECT_EQ(CellsOf(names), expected);
    EXPECT_EQ(CellsOf(names), expected) << "the same cells from the names kept";
    names.Clear();
    EXPECT_EQ(CellsOf(names), expected) << "the same cells after Clear";
}

// SIDs alike in their first bytes, differing only in a later sub-authority or in their
// length: each keeps its own cell and is looked up for itself, not again when it comes back.
// None can be named, so each cell is its own SID.
TEST(AccountNamesOfAlikeSids, EachSidKeepsItsOwnCell)
{
    const std::vector<std::vector<const wchar_t*>> cases = {
        {L"S-1-5-21-1-2-3-1000", L"S-1-5-21-1-2-3-1001"},
        {L"S-1-16-4096", L"S-1-16-8192", L"S-1-16-12288", L"S-1-16-16384"},
        {L"S-1-5-21-1-2-3", L"S-1-5-21-1-2-3-1000", L"S-1-5-21-1-2-4-1000"},
    };
    for (const auto& sids : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<std::wstring>(sids.begin(), sids.end())));
        std::vector<std::vector<BYTE>> aces;
        std::map<std::wstring, DWORD> failures;
        for (const wchar_t* sid : sids) {
            aces.push_back(RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_READ_DATA, sid));
            failures[sid] = ERROR_NONE_MAPPED;
        }
        // Each twice, so that the second comes from the names kept.
        for (const wchar_t* sid : sids)
            aces.push_back(RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_READ_DATA, sid));
        FakeFileReader reader;
        reader.Parts()[DACL_SECURITY_INFORMATION] = DaclDescriptor(aces);
        reader.LoadFromFile(L"crafted");
        ASSERT_EQ(reader.Count(), static_cast<int>(aces.size()));

        std::map<std::wstring, int> lookups;
        testsupport::FakeAccount account(failures, lookups);
        TAccountNames names(account);
        std::vector<std::wstring> cells;
        std::vector<std::wstring> expected;
        std::map<std::wstring, int> firstRound;
        for (int i = 0; i < reader.Count(); ++i) {
            if (static_cast<size_t>(i) == sids.size())
                firstRound = lookups;
            cells.push_back(names.Of(reader.GetEntry(i)));
            expected.emplace_back(sids[static_cast<size_t>(i) % sids.size()]);
        }
        EXPECT_EQ(cells, expected);
        EXPECT_EQ(firstRound.size(), sids.size()) << "each SID looked up for itself";
        EXPECT_EQ(lookups, firstRound) << "the second round from the names kept";
    }
}

TEST(HexCell, HexCellIsEightUpperCaseDigits)
{
    const struct {
        DWORD Value;
        const wchar_t* Text;
    } cases[] = {{0, L"00000000"},          {0x13, L"00000013"},       {0x1F01FF, L"001F01FF"},
                 {0x10000000, L"10000000"}, {0xFFFFFFFF, L"FFFFFFFF"}, {0xabc, L"00000ABC"}};
    for (const auto& c : cases)
        EXPECT_EQ(HexCell(c.Value), c.Text);
}

// The system's text of a SID; none when it refuses it.
std::optional<std::wstring> SystemSidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return std::nullopt;
    const unique_hlocal owner(text);
    return text;
}

TEST(SidString, DecimalAuthorityBelowTwoToThe32ThenTwelveHexDigits)
{
    const std::vector<DWORD> fifteen(SID_MAX_SUB_AUTHORITIES, 0xFFFFFFFF);
    std::wstring fifteenText;
    for (DWORD s : fifteen)
        fifteenText += L"-" + std::to_wstring(s);
    const struct {
        unsigned long long authority;
        std::vector<DWORD> subAuthorities;
        std::wstring text;
    } cases[] = {
        {0, {0}, L"S-1-0-0"},
        {1, {0}, L"S-1-1-0"},
        {5, {}, L"S-1-5"},
        {5, {32, 544}, L"S-1-5-32-544"},
        {16, {12288}, L"S-1-16-12288"},
        {0xFFFFFFFF, {1}, L"S-1-4294967295-1"},
        {0x100000000, {1}, L"S-1-0x000100000000-1"},
        {0x12A05F200, {30, 40}, L"S-1-0x00012A05F200-30-40"},
        {0xABCDEF012345, {7}, L"S-1-0xABCDEF012345-7"},
        {0xFFFFFFFFFFFF, fifteen, L"S-1-0xFFFFFFFFFFFF" + fifteenText},
        {5, fifteen, L"S-1-5" + fifteenText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::vector<BYTE> sid = testsupport::SidOf(c.authority, c.subAuthorities);
        EXPECT_EQ(SidString(sid.data()), c.text);
    }
    EXPECT_EQ(SidString(nullptr), L"");
}

TEST(SidString, EverySidOfTheTestKitAsTheSystemWritesIt)
{
    for (const wchar_t* text : {L"S-1-1-0",
                                L"S-1-3-0",
                                L"S-1-3-4",
                                L"S-1-5-18",
                                L"S-1-5-32-544",
                                L"S-1-5-32-545",
                                L"S-1-5-4096",
                                L"S-1-5-80-1-2-3-4-5",
                                L"S-1-5-21-1-2-3",
                                L"S-1-5-21-1-2-3-500",
                                L"S-1-5-21-1-2-3-1000",
                                L"S-1-5-21-1-2-3-1001",
                                L"S-1-5-21-1-2-3-1002",
                                L"S-1-5-21-1-2-3-4444",
                                L"S-1-5-21-1-2-4-1000",
                                L"S-1-5-21-0-0-0-1000",
                                L"S-1-16-0",
                                L"S-1-16-4096",
                                L"S-1-16-4097",
                                L"S-1-16-8192",
                                L"S-1-16-8448",
                                L"S-1-16-12288",
                                L"S-1-16-12288-1",
                                L"S-1-16-16384",
                                L"S-1-16-20480",
                                L"S-1-15-2-1",
                                testsupport::UnknownUser1,
                                testsupport::UnknownUser2}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        std::vector<BYTE> sid = SidBytes(text);
        EXPECT_EQ(SidString(sid.data()), text);
        EXPECT_EQ(SystemSidText(sid.data()), std::optional<std::wstring>(text));
    }
}

TEST(SidString, AnInvalidSidRaises)
{
    for (const std::vector<BYTE>& sid :
         {testsupport::SidOf(5, {1}), testsupport::SidOf(5, std::vector<DWORD>(16, 1))}) {
        std::vector<BYTE> bytes = sid;
        if (bytes[1] == 1)
            bytes[0] = 2; // a revision no system knows
        EXPECT_THROW(SidString(bytes.data()), EFileAccess);
    }
}

} // namespace
