#pragma once
// The window's side of the label scan: what a click of "Lister les Labels" runs around the
// window-free scan.
#include "scan/ItemWalk.h"
#include "ui/UTestFileACL.h"

#include <chrono>
#include <functional>
#include <optional>

// One scan, from the click that starts it to its end: the hourglass, the status text and the
// pump at each item, the memo's lines and the end text. A click inside a scan's pump starts a
// scan nested in the running one. Escape stops every scan running when it comes; a scan
// started afterwards, in the same pump, runs.
class TWindowScan final : private TWalkEvents {
  public:
    // Through the form's readers, account and options. The form's innermost running scan, if
    // any, is the one this scan is nested in; this scan takes its place until it ends. The
    // readers may be null (before FormCreate made them).
    explicit TWindowScan(TForm3& form);
    ~TWindowScan();
    TWindowScan(const TWindowScan&) = delete;
    TWindowScan& operator=(const TWindowScan&) = delete;

    TItemWalk& Walk() noexcept { return walk_; }

    // Has the form hand it the keys typed during a scan: Escape then stops the running scans.
    // Outside a scan, Escape goes on to the focused control.
    static void StopOnEscape(TForm& form, TWindowScan* const& running);

  private:
    bool Examine(const std::wstring& item) override;
    void Found(const TLabelFound& found) override;
    void Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason) override;
    // The status text: the item being looked at, drawn at most every status period.
    void ShowStatus(const std::wstring& text);
    // Pumps the message queue at an item: at the scan's first, then once the pump period has
    // passed since the last pump.
    void Pump();
    // This scan and every scan it is nested in.
    void Stop() noexcept;

    TForm3& form_;
    TWindowScan*& running_;
    TWindowScan* const outer_; // the scan this one is nested in; null for the outermost
    bool stopped_ = false;
    const TCursor savedCursor_;
    TAccountNames ownNames_;
    TAccountNames& names_; // the outermost scan's: each SID is looked up once per click
    const std::chrono::nanoseconds pumpPeriod_;
    const std::chrono::nanoseconds statusPeriod_;
    const TScanClock pumpClock_;
    const TScanClock statusClock_;
    std::optional<std::chrono::nanoseconds> pumped_; // none: the next item pumps
    std::optional<std::chrono::nanoseconds> shown_;  // none: the next item shows
    TLabelCheck labelCheck_;
    TItemWalk walk_;
};
