#include "files/UProgress.h"

#include "files/UFiles.h"
#include "files/resource.h"

namespace {

TProgressFormOwner MakeProgressForm()
{
    return {new TFormProgress, [](TFormProgress* form) { delete form; }};
}

} // namespace

void UseProgressForms() noexcept
{
    SetProgressFormMaker(MakeProgressForm);
}

TFormProgress::TFormProgress()
{
    SetBorderStyle(bsToolWindow);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetBounds(220, 358, Width(), Height());
    SetPosition(poScreenCenter);
    SetClientSize(484, 24);
    SetColor(clBtnFace);
    SetFont(L"MS Sans Serif", -11);
    SetCaption(L"");
    SetIcon(IDI_PROGRESS);

    // Creation order is the order of the window description; the right-aligned panel still
    // takes its strip before the bar fills the rest.
    Panel2 = MakeComponent<TPanel>(*this);
    Panel2->SetBounds(0, 0, 484, 24);
    Panel2->SetAlign(alClient);
    Panel2->SetCaption(L"");

    ProgressBar1 = MakeComponent<TProgressBar>(*Panel2);
    ProgressBar1->SetBounds(1, 1, 406, 22);
    ProgressBar1->SetAlign(alClient);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(100);
    ProgressBar1->SetStep(100);

    Panel1 = MakeComponent<TPanel>(*Panel2);
    Panel1->SetBounds(407, 1, 76, 22);
    Panel1->SetAlign(alRight);
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetCaption(L"");

    OnCreate = [this](TObject& sender) { FormCreate(sender); };
    OnShow = [this](TObject& sender) { FormShow(sender); };
    FinishCreate();
}

void TFormProgress::FormCreate(TObject& /*Sender*/)
{
    Bar = ProgressBar1;
    Filler = Panel1;
}

void TFormProgress::FormShow(TObject& /*Sender*/)
{
    Done = 0;
    Total = 0;
}
