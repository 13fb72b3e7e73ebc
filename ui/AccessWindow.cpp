// "Accès effectif…": the menus' item, the read when it is chosen, and the window it opens.
#include "ui/AccessWindow.h"

#include "ui/CaptionBar.h"
#include "ui/res/resource.h"

#include "toolkit/Clipbrd.h"

#include <algorithm>

namespace {

// Sizes at 96 DPI: the form scales them to its density. The columns are then fitted to their
// texts, and the window to its lists.
constexpr int BarHeight = 17;
constexpr struct {
    const wchar_t* Caption;
    int Width;
} InfoColumns[] = {{L"Propri\u00e9t\u00e9", 90}, {L"Valeur", 300}};
constexpr int RightColumnWidth = 170;
constexpr int LevelColumnWidth = 120;

bool IsPlainKey(WORD key, TShiftState shift, WORD wanted) noexcept
{
    return key == wanted && !shift.Ctrl && !shift.Alt && !shift.Shift;
}

} // namespace

TFormAccess::TFormAccess(const TForm& owner, TAccessView view)
    : TForm(&owner), view_(std::move(view))
{
    SetCaption(L"Acc\u00e8s effectif : " + view_.Item);
    SetIcon(IDI_APPICON);
    SetBorderIcons(biSystemMenu);
    SetClientSize(560, 400);
    CreateComponents();
    Fill();
    FinishCreate();
    SetActiveControl(Grid);
    FitColumns();
    FitWindow(&owner);
}

void TFormAccess::CreateComponents()
{
    InfoBar = MakeCaptionBar(*this, *this, L"Descripteur", BarHeight);
    InfoList = MakeComponent<TListView>(*this);
    InfoList->SetAlign(alTop);
    InfoList->SetHeight(110);
    for (const auto& column : InfoColumns)
        InfoList->AddColumn(column.Caption, column.Width);

    GridBar = MakeCaptionBar(
        *this, *this, L"Acc\u00e8s effectif de l'utilisateur par niveau d'int\u00e9grit\u00e9",
        BarHeight);
    Grid = MakeComponent<TListView>(*this);
    Grid->SetAlign(alClient);
    Grid->AddColumn(L"Droit", RightColumnWidth);
    for (const TAccessLevel& level : AccessLevels)
        Grid->AddColumn(level.Caption, LevelColumnWidth);
    Grid->OnInfoTip = [this](int row) {
        return row >= 0 && static_cast<size_t>(row) < view_.Rows.size()
                   ? view_.Rows[static_cast<size_t>(row)].Tip
                   : std::wstring();
    };

    // Copying rows, by Ctrl+C and by each list's menu.
    PopupMenuList = MakeComponent<TPopupMenu>(*this);
    PopupMenuList->Add(L"Copier", [this](TObject&) {
        if (popupList_)
            SetClipboardText(Handle(), RowsText(*popupList_));
    });
    for (TListView* list : {InfoList, Grid}) {
        list->OnKeyDown = [this, list](TObject&, WORD& key, TShiftState shift) {
            if (key == L'C' && shift.Ctrl && !shift.Alt && !shift.Shift) {
                SetClipboardText(Handle(), RowsText(*list));
                key = 0;
            }
        };
        list->OnContextMenu = [this, list](TObject&, POINT at) {
            if (at.x == -1 && at.y == -1) // asked by the keyboard: at the focused row
                at = list->MenuPoint();
            popupList_ = list;
            PopupMenuList->Popup(at);
        };
    }

    KeyPreview = true;
    OnKeyDown = [this](TObject&, WORD& key, TShiftState shift) {
        if (IsPlainKey(key, shift, VK_ESCAPE)) {
            Close();
            key = 0;
        }
    };
}

void TFormAccess::Fill()
{
    const std::pair<const wchar_t*, const std::wstring*> info[] = {
        {L"\u00c9l\u00e9ment", &view_.Item},
        {L"Type", &view_.Kind},
        {L"Propri\u00e9taire", &view_.Owner},
        {L"Groupe", &view_.Group},
        {L"Label", &view_.Label},
        {L"Demandeur", &view_.Requester},
    };
    for (const auto& [name, value] : info) {
        const int row = InfoList->AddItem();
        InfoList->SetCaption(row, name);
        InfoList->SetSubItem(row, 0, *value);
    }
    for (const TAccessRow& right : view_.Rows) {
        const int row = Grid->AddItem();
        Grid->SetCaption(row, right.Right);
        for (size_t cell = 0; cell < right.Cells.size(); ++cell)
            Grid->SetSubItem(row, static_cast<int>(cell), right.Cells[cell]);
    }
    if (Grid->Count() > 0)
        Grid->SetFocusedRow(0);
}

void TFormAccess::FitColumns()
{
    for (TListView* list : {InfoList, Grid})
        for (int column = 0; column < list->ColumnCount(); ++column)
            list->FitColumn(column);
}

void TFormAccess::FitWindow(const TForm* owner)
{
    // Sizes in pixels from here on: the lists measure them at the window's density.
    InfoList->SetHeight(InfoList->HeightForRows(InfoList->Count()));
    const int width = std::max(InfoList->WidthForColumns(), Grid->WidthForColumns());
    const int height = InfoBar->Height() + InfoList->Height() + GridBar->Height() +
                       Grid->HeightForRows(Grid->Count());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(
        ::MonitorFromWindow(owner ? owner->Handle() : Handle(), MONITOR_DEFAULTTONEAREST),
        &monitor);
    const RECT& work = monitor.rcWork;
    // The frame around the client area, at the window's density: what the work area leaves
    // for the lists.
    SetClientSize(width, height);
    RECT outer{};
    RECT client{};
    ::GetWindowRect(Handle(), &outer);
    ::GetClientRect(Handle(), &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    const int outerWidth = std::min<int>(width + frameWidth, work.right - work.left);
    const int outerHeight = std::min<int>(height + frameHeight, work.bottom - work.top);
    int left = outer.left;
    int top = outer.top;
    if (owner) {
        // Centred over the owner.
        RECT over{};
        ::GetWindowRect(owner->Handle(), &over);
        left = over.left + ((over.right - over.left) - outerWidth) / 2;
        top = over.top + ((over.bottom - over.top) - outerHeight) / 2;
    }
    left = std::clamp<int>(left, work.left, work.right - outerWidth);
    top = std::clamp<int>(top, work.top, work.bottom - outerHeight);
    SetBounds(left, top, outerWidth, outerHeight);
    // The values of the info rows take the width that the grid gives the window.
    RECT infoClient{};
    ::GetClientRect(InfoList->Handle(), &infoClient);
    const int valueWidth = infoClient.right - InfoList->ColumnWidth(0);
    if (valueWidth > InfoList->ColumnWidth(1))
        InfoList->SetColumnWidth(1, valueWidth);
}

void TFormAccess::HandleMessage(TMessage& message)
{
    TForm::HandleMessage(message);
    // The fonts at the new density are not the old ones scaled to the pixel: the columns fit
    // their texts again, and the window its lists, where the system placed it.
    if (message.Msg == WM_DPICHANGED) {
        FitColumns();
        FitWindow(nullptr);
    }
}

TAccessTool::TAccessTool(TForm& form, TAccessWindow& window, TReviewTools& menus)
    : form_(form), window_(window)
{
    menus.PopupMenuTree->Add(L"Acc\u00e8s effectif\u2026",
                             [this, &menus](TObject&) { Open(menus.PopupKind()); });
    menus.PopupMenuList->Add(L"Acc\u00e8s effectif\u2026",
                             [this](TObject&) { Open(window_.ListedKind()); });
}

TAccessTool::~TAccessTool() = default;

TFormAccess* TAccessTool::Open(TItemKind kind)
{
    // The windows closed since the last one opened go now, never from their own handlers.
    std::erase_if(windows_, [](const std::unique_ptr<TFormAccess>& w) { return !w->Visible(); });
    const TWindowReaders readers = window_.Readers();
    TAccessItem item;
    // Every read is done, into the item's own data, before the window is made: nothing here
    // lets a message in while the main window's readers are in use.
    if (kind != TItemKind::Key) {
        const std::wstring path = window_.SelectedPath();
        if (!readers.Descriptors || path.empty()) {
            window_.SetStatusText(L"Aucun \u00e9l\u00e9ment s\u00e9lectionn\u00e9");
            return nullptr;
        }
        item = ReadFileAccessItem(*readers.Descriptors, path);
    }
    else {
        const TKeyItem key = window_.SelectedKey();
        if (!readers.Descriptors || !readers.Registry || !key.Hive) {
            window_.SetStatusText(L"Aucune cl\u00e9 s\u00e9lectionn\u00e9e");
            return nullptr;
        }
        item = ReadKeyAccessItem(*readers.Descriptors, *readers.Registry, key);
    }
    TAccessView view = MakeAccessView(
        item, [this](DWORD level) { return window_.RequesterAt(level); }, window_.Accounts());
    windows_.push_back(std::make_unique<TFormAccess>(form_, std::move(view)));
    windows_.back()->Show();
    return windows_.back().get();
}

std::vector<TFormAccess*> TAccessTool::Windows() const
{
    std::vector<TFormAccess*> shown;
    for (const auto& window : windows_)
        if (window->Visible())
            shown.push_back(window.get());
    return shown;
}
