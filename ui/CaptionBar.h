#pragma once
// The caption bar over a list, as every window of the program shows one.
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"

#include <string>

inline constexpr TColor CaptionBarColor = RGB(166, 202, 240);

// A bar of height (at 96 DPI) that the form owns, aligned top in parent, over what comes next.
inline TPanel* MakeCaptionBar(TForm& form, TWinControl& parent, const std::wstring& caption,
                              int height)
{
    TPanel* bar = form.MakeComponent<TPanel>(parent);
    bar->SetAlign(alTop);
    bar->SetHeight(height);
    bar->SetCaption(caption);
    bar->SetColor(CaptionBarColor);
    bar->SetBevelOuter(bvLowered);
    return bar;
}
