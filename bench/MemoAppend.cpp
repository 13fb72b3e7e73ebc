// Memo benchmark: appends 100,000 lines to a TMemo and prints the time of the first and
// of the last tenth of them, and their ratio: appending should cost the same at any length.
#include "ui/toolkit/Forms.h"
#include "ui/toolkit/StdCtrls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

class MemoForm : public TForm {
  public:
    MemoForm()
    {
        SetClientSize(600, 400);
        Memo = MakeComponent<TMemo>(*this, ssVertical);
        Memo->SetAlign(alClient);
        FinishCreate();
    }
    TMemo* Memo = nullptr;
};

} // namespace

// The number of lines may be given (a tenth of them is one batch); 100,000 by default.
int wmain(int argc, wchar_t** argv)
{
    const int Lines = argc > 1 ? std::max(std::stoi(argv[1]), 10) : 100000;
    const int Batch = Lines / 10;
    std::setvbuf(stdout, nullptr, _IONBF, 0); // the figures show as they come
    Application.Initialize();
    MemoForm form;
    form.Show();
    using Clock = std::chrono::steady_clock;
    double first = 0;
    double last = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < Lines; ++i) {
        // A line as the label scan writes it: a path and an account.
        form.Memo->Lines().Add(L"C:\\Users\\Public\\Documents\\dossier " + std::to_wstring(i) +
                               L";Mandatory Label\\Low Mandatory Level");
        if ((i + 1) % Batch == 0) {
            const Clock::time_point now = Clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - start).count();
            if (i + 1 == Batch)
                first = ms;
            last = ms;
            std::printf("lines %6d-%6d: %8.1f ms\n", i + 2 - Batch, i + 1, ms);
            Application.ProcessMessages();
            start = Clock::now();
        }
    }
    std::printf("first %d lines: %.1f ms\nlast %d lines:  %.1f ms\nratio last/first: %.2f "
                "(target: at most 1.5)\n",
                Batch, first, Batch, last, first > 0 ? last / first : 0.0);
    std::printf("lines in the memo: %d, characters: %zu\n", form.Memo->Lines().Count(),
                form.Memo->Text().size());
    return 0;
}
