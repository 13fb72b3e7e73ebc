#pragma once
// The main window: a shell tree ("Fichiers") and a registry tree ("Registre") on the left;
// on the right the label, SACL and DACL entries of the selected item, the label scan's
// button and its text pane; a status bar below.
#include "ui/toolkit/ComCtrls.h"
#include "ui/toolkit/Forms.h"
#include "ui/toolkit/ShellCtrls.h"
#include "ui/toolkit/StdCtrls.h"

#include "registry/Registr2.h"
#include "security/acl2.h"

#include <functional>
#include <memory>
#include <string>

// What the window's creation handler uses. Tests hand in readers of their own (whose
// descriptor fetch they replace) or a privilege position that cannot be enabled.
struct TForm3Options {
    std::function<std::unique_ptr<TFileACLSpec>()> MakeFileAcl; // empty: a TFileACLSpec
    std::function<std::unique_ptr<TRegACLSpec>()> MakeRegAcl;   // empty: a TRegACLSpec
    BYTE SecurityPrivilege = 6; // position in PrivilegeNames that FormCreate enables
    // The "Account" cell of an entry; empty: AccountCell.
    std::function<std::wstring(TACESpec& entry)> AccountText;
};

// The cells of one entry row of the lists.
std::wstring HexCell(DWORD value);         // 8 upper-case hexadecimal digits
std::wstring AccountCell(TACESpec& entry); // display name, or the SID's string
                                           // when the system maps it to no name

class TForm3 : public TForm {
  public:
    explicit TForm3(TForm3Options options = {});

    // Components, created in the order their alignment needs; the form owns them.
    TSplitter* Splitter1 = nullptr;
    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheet1 = nullptr;
    TShellTreeView* ShellTreeView1 = nullptr;
    TTabSheet* Re = nullptr;
    TTreeView* TVReg = nullptr;
    TImageList* ImageList1 = nullptr;
    TSplitter* Splitter2 = nullptr;
    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TListView* LVLabel = nullptr;
    TPanel* Panel3 = nullptr;
    TListView* LVSACL = nullptr;
    TPanel* Panel4 = nullptr;
    TListView* LVDACL = nullptr;
    TButton* Button1 = nullptr;
    TMemo* Memo1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;

    // Event handlers.
    void FormCreate(TObject& Sender);
    void ShellTreeView1Change(TObject& Sender, TTreeNode Node);

    void ClearLists();
    void ShowFileSecurity();

    // The text of the status bar's one panel, which every view writes.
    std::wstring StatusText() const;
    void SetStatusText(const std::wstring& text);

  private:
    void CreateComponents();
    void CreateRegistryRoots();
    // Reads one part into a list: sets the part, loads the reader, one row per entry.
    void ListPart(TACLSpec& reader, BYTE part, const std::function<void()>& load, TListView& list);
    void AddEntryRow(TListView& list, TACLSpec& reader, int index);
    std::wstring AccountText(TACESpec& entry) const;

    TForm3Options options_;
    // Shared by all handlers; null until FormCreate creates them.
    std::unique_ptr<TFileACLSpec> FileAcl;
    std::unique_ptr<TRegACLSpec> RegAcl;
    std::unique_ptr<TRegistryExt> Registry;
};

extern TForm3* Form3;
