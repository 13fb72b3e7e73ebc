#pragma once
// The main window: a shell tree ("Fichiers") and a registry tree ("Registre") on the left;
// on the right the label, SACL and DACL entries of the selected item, the label scan's
// button and its text pane; a status bar below.
#include "ui/AccessWindow.h"
#include "ui/GoToResult.h"
#include "ui/ReviewTools.h"
#include "ui/WindowReaders.h"
#include "ui/WindowScan.h"

#include "toolkit/ComCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/ShellCtrls.h"
#include "toolkit/StdCtrls.h"

#include "common/Wow64.h"
#include "files/UFiles.h"
#include "registry/KeyItem.h"
#include "registry/Registr2.h"
#include "security/AceText.h"
#include "security/acl2.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the window's creation handler uses. Tests hand in readers of their own (whose
// descriptor fetch they replace), an account whose name lookup they replace, or a
// privilege position that cannot be enabled.
struct TForm3Options {
    std::function<std::unique_ptr<TFileACLSpec>()> MakeFileAcl;  // empty: a TFileACLSpec
    std::function<std::unique_ptr<TRegACLSpec>()> MakeRegAcl;    // empty: a TRegACLSpec
    std::function<std::unique_ptr<TAccount>()> MakeAccount;      // empty: a TAccount
    std::function<std::unique_ptr<TRegistryExt>()> MakeRegistry; // empty: a TRegistryExt
    BYTE SecurityPrivilege = SecurityPrivilegeIndex;             // position that FormCreate enables
    TWow64Question UnderWow64 = RunsUnderWow64;                  // FormCreate asks it once
    // An item's owner, group, DACL and label in one read; empty: a TDescriptorReader.
    std::function<std::unique_ptr<TDescriptorReader>()> MakeDescriptorReader;
    // The label scan's pace. At an item it pumps the message queue once ScanPumpPeriod has
    // passed since its last pump, and draws the item in the status bar once ScanStatusPeriod
    // has passed since it last did (0: at every item); its first item does both. One pump
    // costs more than listing a file, and drawing the status for every file more than the
    // scan's own work; 20 ms still answers a key or a click at once, and the status changes
    // four times a second, as fast as it can be read. ScanClock tells the time to both; empty: the
    // system's (a steady clock for the pump, the tick count for the status).
    std::chrono::milliseconds ScanPumpPeriod{20};
    std::chrono::milliseconds ScanStatusPeriod{250};
    TScanClock ScanClock;
    // The result memo's least wait between two showings of added lines (0: each line shows
    // at once).
    ULONGLONG MemoShowPeriod = TMemo::ShowPeriod;
    // Who asks, at each level, in the access windows; empty: the user of the process token.
    TRequesterSource Requester;
};

// Its helpers reach it only through the doors each declares (TScanWindow, TReviewWindow,
// TResultWindow, TAccessWindow).
class TForm3 : public TForm,
               private TScanWindow,
               private TReviewWindow,
               private TResultWindow,
               private TAccessWindow {
  public:
    explicit TForm3(TForm3Options options = {});

    // Components, created in the order their alignment needs; the form owns them.
    TSplitter* Splitter1 = nullptr;
    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheet1 = nullptr;
    TShellTreeView* ShellTreeView1 = nullptr;
    TTabSheet* Re = nullptr;
    // The registry tree and its icons are made with the page's content when first needed:
    // the page shown, a result line to go to, a scan. Every user reaches the tree here.
    TTreeView* TVReg();
    const TTreeView* TVReg() const;
    TImageList* ImageList1 = nullptr; // null until TVReg makes the tree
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
    // Icons, tips, copies and menus (ui/ReviewTools.h); going to a result line of Memo1 by a
    // double click (ui/GoToResult.h); "Accès effectif…" on the menus (ui/AccessWindow.h).
    TReviewTools* ReviewTools = nullptr;
    TGoToResult* GoToResult = nullptr;
    TAccessTool* AccessTool = nullptr;

    // Event handlers.
    void FormCreate(TObject& Sender);
    void ShellTreeView1Change(TObject& Sender, TTreeNode Node);
    void TVRegExpanding(TObject& Sender, TTreeNode Node, bool& AllowExpansion);
    void TVRegChange(TObject& Sender, TTreeNode Node);
    void Button1Click(TObject& Sender);

    void ClearLists();
    void ShowFileSecurity();
    void ShowKeySecurity();

    // The label scan, inside the scan that Button1Click runs: one folder or file the walker
    // reports, and one key with everything below it. A folder or key whose label part holds
    // an entry adds a line to Memo1.
    void ScanFolderEntry(TFiles& Sender, const std::wstring& Path, bool IsFile, bool& SkipFolder,
                         bool& AbortWalk);
    void ScanKeyLabels(HKEY Hive, std::wstring KeyPath);

    // The text of the status bar's one panel, which every view writes.
    std::wstring StatusText() const;
    void SetStatusText(const std::wstring& text) override;

  private:
    // The doors of the helpers.
    TWindowReaders Readers() const override;
    TAccount& Accounts() override;
    TScanPace ScanPace() const override;
    TWindowScan*& RunningScan() override;
    void AddFoundLine(const std::wstring& line) override;
    std::vector<TListView*> EntryLists() const override;
    std::wstring SelectedPath() const override;
    TKeyItem SelectedKey() const override;
    TShellTreeView& FileTree() override;
    TTreeView& KeyTree() override;
    void ShowTree(TItemKind kind) override;
    TItemKind ListedKind() const override;
    TRequester RequesterAt(DWORD level) override;

    void CreateComponents();
    void CreateRegistryTree();
    void CreateRegistryRoots();
    // Reads one part of an item of objectClass into a list: sets the part, loads the reader,
    // one row per entry.
    void ListPart(TACLSpec& reader, TItemKind objectClass, BYTE part,
                  const std::function<void()>& load, TListView& list);
    void AddEntryRow(TListView& list, TACLSpec& reader, int index, TItemKind objectClass);
    void AddPlaceholder(TTreeNode node);
    // Replaces the node's children by its current subkeys, sorted, each with a placeholder.
    void ExpandKeyNode(TTreeNode node);
    // The same for a node listed before whose children are all among its current subkeys:
    // their items stay (removing and making them again costs the control more than the
    // listing), the new subkeys are inserted where they sort, and a kept child that was
    // expanded is closed and unlisted again. False, and nothing changed, for any other node.
    bool ShowSubkeysInPlace(TTreeNode node, const TStringList& names);
    // A child after the child after (first when empty) for the subkey name, with a placeholder.
    TTreeNode AddKeyChild(TTreeNode node, TTreeNode after, const std::wstring& name);

    TTreeView* tvReg_ = nullptr; // see TVReg
    TForm3Options options_;
    std::unique_ptr<TAccount> lookup_;   // names the accounts of the rows and lines
    TWindowScan* scan_ = nullptr;        // the innermost running scan (a click in its pump nests)
    TItemKind listed_ = TItemKind::File; // the kind of item the lists show
    // Shared by all handlers; null until FormCreate creates them.
    std::unique_ptr<TFileACLSpec> FileAcl;
    std::unique_ptr<TRegACLSpec> RegAcl;
    std::unique_ptr<TRegistryExt> Registry;
    std::unique_ptr<TDescriptorReader> Descriptors;
};

extern TForm3* Form3;
