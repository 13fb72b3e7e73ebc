#pragma once
// The main window: a shell tree ("Fichiers") and a registry tree ("Registre") on the left;
// on the right the label, SACL and DACL entries of the selected item, the label scan's
// button and its text pane; a status bar below.
#include "toolkit/ComCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"
#include "toolkit/ShellCtrls.h"
#include "toolkit/StdCtrls.h"

#include "common/Wow64.h"
#include "files/UFiles.h"
#include "registry/Registr2.h"
#include "ui/LabelLines.h"
#include "security/AceText.h"
#include "security/EntryParts.h"
#include "security/Sddl.h"
#include "security/acl2.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the window's creation handler uses. Tests hand in readers of their own (whose
// descriptor fetch they replace), an account whose name lookup they replace, or a
// privilege position that cannot be enabled.
struct TForm3Options {
    std::function<std::unique_ptr<TFileACLSpec>()> MakeFileAcl; // empty: a TFileACLSpec
    std::function<std::unique_ptr<TRegACLSpec>()> MakeRegAcl;   // empty: a TRegACLSpec
    std::function<std::unique_ptr<TAccount>()> MakeAccount;     // empty: a TAccount
    std::function<std::unique_ptr<TRegistryExt>()> MakeRegistry; // empty: a TRegistryExt
    BYTE SecurityPrivilege = SecurityPrivilegeIndex;            // position that FormCreate enables
    TWow64Question UnderWow64 = RunsUnderWow64;                 // FormCreate asks it once
};

// The index in TForm3::EntryImages of the icon of an entry kind.
int EntryImageIndex(TAceKind kind) noexcept;

// What the copy of a list gives: its selected rows (all rows when none is selected), one
// line per row, its cells separated by tabs in the order shown, lines joined by "\r\n".
std::wstring RowsText(const TListView& list);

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
    // The icons of the entry kinds before the rows of the three lists.
    TImageList* EntryImages = nullptr; // the entry kinds' icons, from the first row on
    // "Copier" on a list; "Copier le descripteur (SDDL)" and "Copier le chemin" on a tree.
    TPopupMenu* PopupMenuList = nullptr;
    TPopupMenu* PopupMenuTree = nullptr;

    // Event handlers.
    void FormCreate(TObject& Sender);
    void ShellTreeView1Change(TObject& Sender, TTreeNode Node);
    void TVRegExpanding(TObject& Sender, TTreeNode Node, bool& AllowExpansion);
    void TVRegChange(TObject& Sender, TTreeNode Node);
    void Button1Click(TObject& Sender);

    void ClearLists();
    void ShowFileSecurity();
    void ShowKeySecurity();

    // The registry tree's nodes: the caption of the top ancestor ("" for no node), the
    // predefined key it names (0 for any other caption), and the path below it ("\" for
    // no node and for a root; "\A\B" for B below A below a root).
    std::wstring RootNameOfNode(TTreeNode node) const;
    HKEY RootKeyOfNode(TTreeNode node) const;
    std::wstring KeyPathOfNode(TTreeNode node) const;
    // Replaces the node's children by its current subkeys, sorted, each with a placeholder.
    void ExpandKeyNode(TTreeNode node);

    // The label scan: one folder or file the walker reports, and one key with everything
    // below it. A folder or key whose label part holds an entry adds a line to Memo1.
    void ScanFolderEntry(TFiles& Sender, const std::wstring& Path, bool IsFile, bool& SkipFolder,
                         bool& AbortWalk);
    void ScanKeyLabels(HKEY Hive, std::wstring KeyPath);

    // Copying what the window shows, for a report or a ticket. CopyRows puts RowsText of
    // the list on the clipboard. CopyDescriptor puts the SDDL of the tree's selected item
    // there, as far as it can be read, and shows in the status bar why a part could not;
    // CopyPath the item's path or the key's full name (KeyFullName).
    void CopyRows(const TListView& list);
    void CopyDescriptor(const TTreeView& tree);
    void CopyPath(const TTreeView& tree);
    // The decoded entry of a row (AceTipText), kept from when the row was built.
    std::wstring EntryTip(const TListView& list, int row) const;

    // Going to the item of a result line of the label scan (ResultItemOf), as a double click
    // on the line does: the page of its tree shows, the tree expands down to the item and
    // selects it (its lists fill, as for a click) and takes the focus. Of an item that is gone
    // the nearest ancestor is selected, and the status bar names what is missing. False, and
    // nothing changed, for any other line.
    bool GoToResultLine(const std::wstring& line);

    // The text of the status bar's one panel, which every view writes.
    std::wstring StatusText() const;
    void SetStatusText(const std::wstring& text);

  private:
    void CreateComponents();
    void CreateRegistryRoots();
    // Reads one part into a list: sets the part, loads the reader, one row per entry.
    void ListPart(TACLSpec& reader, BYTE part, const std::function<void()>& load, TListView& list);
    void AddEntryRow(TListView& list, TACLSpec& reader, int index);
    // The additions, wired from one place: icons, tips, copying, menus and going to the item
    // of a scan's result line.
    void CreateAdditions();
    void ShowEntryKind(TListView& list, int row, const TACESpec& entry);
    void KeepEntryTip(const TListView& list, int row, std::wstring tip);
    void LoadEntryImages();
    void AddPlaceholder(TTreeNode node);
    // Sets the registry key object's root and opens path below it, by absolute path, for
    // reading its descriptor; raises "Impossible d'ouvrir la clé" when the key does not open.
    // The key stays the object's.
    HKEY OpenRegistryKey(HKEY root, const std::wstring& path);
    // The child of a registry node that shows the key name, as the registry compares names.
    // The children shown serve while they hold the key and the key is there; otherwise the
    // node is listed afresh by its expansion. An empty node when the key holds no such key.
    TTreeNode KeyChild(TTreeNode node, const std::wstring& name);
    bool KeyExists(TTreeNode node) const;
    TObjectClass ObjectClassOf(const TACLSpec& reader) const noexcept;
    void CopySddl(const TDescriptorSddl& descriptor);
    void ShowPopup(TPopupMenu& menu, const TControl& control, POINT at);
    // The scan's status text: the item being looked at, drawn at most every ScanStatusPeriod
    // milliseconds (drawing it for every file would cost more than the scan's own work).
    void SetScanStatus(const std::wstring& text);
    // Escape during a scan stops every running scan at its next item.
    void StopScansOnEscape();
    static constexpr ULONGLONG ScanStatusPeriod = 50;
    // Pumps the message queue at the start of a scan's item: at a scan's first item, and
    // then once ScanPumpPeriod has passed since the last pump. One pump costs more than
    // listing a file; pumping by time keeps the window as alive at a fraction of the cost.
    void ScanPump();
    static constexpr std::chrono::milliseconds ScanPumpPeriod{5};
    // The window's side of a scan: the status text and the pump at each item, the memo's
    // lines. Escape, read by the pump, stops every running scan at its next item.
    class TScanEvents final : public TLabelScanEvents {
      public:
        explicit TScanEvents(TForm3& form) noexcept : form_(form) {}
        bool Examine(const std::wstring& item) override;
        void Line(const std::wstring& line) override;
        void Skipped(const std::wstring& item, const Exception& reason) override;

      private:
        TForm3& form_;
    };
    // The scan through the window's readers, reporting to the window.
    TLabelScan LabelScan();

    TForm3Options options_;
    std::unique_ptr<TAccount> lookup_; // names the accounts of the rows and lines
    int scanDepth_ = 0;                // scans running (a click inside a scan's pump nests)
    // The scans that Escape stopped: those running when it came, up to this depth. A scan
    // that a click starts afterwards, inside the same pump, runs.
    int scanStopped_ = 0;
    TScanEvents scanEvents_{*this};
    ULONGLONG scanStatusShown_ = 0; // tick of the last status text drawn by a scan
    // When a scan last pumped the queue; none: the next item pumps.
    std::optional<std::chrono::steady_clock::time_point> scanPumped_;
    TAccountNames scanNames_{*lookup_}; // the account cells of a scan's lines
    // The tips of each list's rows, by row; the reader is reused, so the text is kept.
    std::map<const TListView*, std::vector<std::wstring>> entryTips_;
    const TListView* popupList_ = nullptr; // the control whose menu shows
    const TTreeView* popupTree_ = nullptr;
    // Shared by all handlers; null until FormCreate creates them.
    std::unique_ptr<TFileACLSpec> FileAcl;
    std::unique_ptr<TRegACLSpec> RegAcl;
    std::unique_ptr<TRegistryExt> Registry;
};

extern TForm3* Form3;
