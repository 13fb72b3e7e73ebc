#pragma once
// The progress window that a walker owns.
#include <cstdint>

#include "toolkit/ComCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"

// Small stay-on-top tool window, FormProgress, holding a progress bar with an empty panel
// at its right. A walker that is not silent creates one hidden and frees it with itself;
// nothing in the program shows it or moves its bar.
class TFormProgress : public TForm {
  public:
    TFormProgress();

    TPanel* Panel2 = nullptr;             // fills the client area, holds the other two
    TProgressBar* ProgressBar1 = nullptr; // fills what Panel1 leaves
    TPanel* Panel1 = nullptr;             // aligned right, no bevel

    void FormCreate(TObject& Sender); // stores ProgressBar1 and Panel1 in the fields below
    void FormShow(TObject& Sender);   // sets both counters to 0

    TProgressBar* Bar = nullptr;
    TPanel* Filler = nullptr;
    std::int32_t Done = 0;
    std::int32_t Total = 0;
};

// Makes this window the progress window of every walker that is not silent from now on
// (SetProgressFormMaker in files/UFiles.h). A program that shows windows calls it at start.
void UseProgressForms() noexcept;
