// Memo benchmark: appends lines to a TMemo and, when asked, in the same run the same lines
// to a bare edit control of the same style, one at a time (the cost the platform's edit
// control sets); prints the time of the first and of the last tenth of them and their
// ratio: appending should cost the same at any length.
#include "bench/BenchSupport.h"
#include "toolkit/Forms.h"
#include "toolkit/Handles.h"
#include "toolkit/StdCtrls.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

using namespace bench;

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

// A line as the label scan writes it: a path and an account.
std::wstring LineOf(int i)
{
    return L"C:\\Users\\Public\\Documents\\dossier " + std::to_wstring(i) +
           L";Mandatory Label\\Low Mandatory Level";
}

struct Tenths {
    double First = 0;
    double Last = 0;
};

// Appends lines through append, one pump of the message queue after each as in the label
// scan, and times each tenth until its lines are in the edit and drawn.
Tenths Measure(const wchar_t* name, int lines, HWND edit, const std::function<void(int)>& append,
               const std::function<void()>& settle)
{
    const int batch = lines / 10;
    Tenths result;
    LONGLONG start = Now();
    for (int i = 0; i < lines; ++i) {
        append(i);
        Application.ProcessMessages();
        if ((i + 1) % batch == 0) {
            settle();
            ::UpdateWindow(edit);
            const double ms = Seconds(Now() - start) * 1000;
            if (i + 1 == batch)
                result.First = ms;
            result.Last = ms;
            std::printf("%ls: lines %6d-%6d: %8.1f ms\n", name, i + 2 - batch, i + 1, ms);
            Application.ProcessMessages();
            start = Now();
        }
    }
    return result;
}

// The bare loop: the same edit control, each line inserted at the end as it comes.
Tenths MeasureBareEdit(int lines)
{
    const unique_hwnd frame(::CreateWindowExW(0, L"STATIC", L"bare",
                                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                                              nullptr, nullptr, nullptr, nullptr));
    const HWND edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE |
                                            ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                                        0, 0, 584, 362, frame.get(), nullptr, nullptr, nullptr);
    ::SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    const Tenths bare = Measure(
        L"bare edit", lines, edit,
        [&](int i) {
            const std::wstring line = LineOf(i) + L"\r\n";
            const int end = ::GetWindowTextLengthW(edit);
            ::SendMessageW(edit, EM_SETSEL, end, end);
            ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
        },
        [] {});
    return bare;
}

} // namespace

// Usage: MemoAppend [lines] [bare]. The number of lines may be given (a tenth of them is one
// batch); 100,000 by default. "bare" also runs the bare edit, which takes several
// milliseconds a line under Wine: a quarter of an hour for 100,000 lines.
int wmain(int argc, wchar_t** argv)
{
    const int lines = argc > 1 ? std::max(_wtoi(argv[1]), 10) : 100000;
    const bool withBare = argc > 2 && std::wstring(argv[2]) == L"bare";
    std::setvbuf(stdout, nullptr, _IONBF, 0); // the figures show as they come
    Application.Initialize();

    MemoForm form;
    form.Show();
    // Reading the memo puts the lines that wait into the edit.
    const Tenths memo = Measure(
        L"memo", lines, form.Memo->Handle(), [&](int i) { form.Memo->Lines().Add(LineOf(i)); },
        [&] { form.Memo->Lines().Count(); });
    const int count = form.Memo->Lines().Count();
    form.Hide();

    std::printf("%d lines (memo holds %d), time of the first and of the last tenth:\n", lines,
                count);
    std::printf("  memo       %9.1f ms %9.1f ms   ratio last/first %.2f (target: at most 1.5)\n",
                memo.First, memo.Last, memo.Last / memo.First);
    if (withBare) {
        const Tenths bare = MeasureBareEdit(lines);
        std::printf("  bare edit  %9.1f ms %9.1f ms   ratio last/first %.2f\n", bare.First,
                    bare.Last, bare.Last / bare.First);
        std::printf("  memo / bare edit, time of the last tenth: %.2f\n", memo.Last / bare.Last);
    }
    return 0;
}
