// Context menus.
#include "toolkit/Menus.h"

#include "common/SysError.h"
#include "toolkit/Handles.h"

int TPopupMenu::Add(const std::wstring& caption, TNotifyEvent onClick)
{
    items_.push_back({caption, std::move(onClick)});
    return Count() - 1;
}

void TPopupMenu::Click(int index)
{
    if (const TNotifyEvent& onClick = items_.at(index).OnClick)
        onClick(*this);
}

void TPopupMenu::Popup(POINT At)
{
    int chosen = -1;
    if (Chooser) {
        chosen = Chooser(*this, At);
    }
    else {
        unique_hmenu menu(::CreatePopupMenu());
        if (!menu)
            RaiseLastError();
        // Command 0 means "nothing chosen": the items are numbered from 1.
        for (int i = 0; i < Count(); ++i)
            if (!::AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(i) + 1,
                               items_[i].Caption.c_str()))
                RaiseLastError();
        HWND owner = ::GetAncestor(owner_.Handle(), GA_ROOT);
        chosen = static_cast<int>(::TrackPopupMenu(
                     menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                     At.x, At.y, 0, owner, nullptr)) -
                 1;
    }
    if (chosen >= 0 && chosen < Count())
        Click(chosen);
}
