#pragma once
// The window's side of the label scan: what a click of "Lister les Labels" runs around the
// window-free scan.
#include "ui/WindowReaders.h"

#include "scan/ItemWalk.h"
#include "toolkit/Forms.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class TWindowScan;

// A clock for the scan's pace: the time since any fixed start.
using TScanClock = std::function<std::chrono::nanoseconds()>;

// The pace of a window's scans (TForm3Options tells what each part means).
struct TScanPace {
    std::chrono::milliseconds PumpPeriod;
    std::chrono::milliseconds StatusPeriod;
    TScanClock Clock; // empty: the system's
};

// What a scan needs of its window: the readers and the account it reads with, its pace, the
// place of the window's innermost running scan, the status text, and the list of what it
// found.
class TScanWindow {
  public:
    virtual TWindowReaders Readers() const = 0;
    virtual TAccount& Accounts() = 0;
    virtual TScanPace ScanPace() const = 0;
    virtual TWindowScan*& RunningScan() = 0;
    virtual void SetStatusText(const std::wstring& text) = 0;
    virtual void AddFoundLine(const std::wstring& line) = 0;

  protected:
    ~TScanWindow() = default;
};

// One scan, from the click that starts it to its end: the hourglass, the status text and the
// pump at each item, the memo's lines and the end text. A click inside a scan's pump starts a
// scan nested in the running one. Escape stops every scan running when it comes; a scan
// started afterwards, in the same pump, runs.
class TWindowScan final : private TWalkEvents {
  public:
    // Through the window's readers, account and pace. The window's innermost running scan,
    // if any, is the one this scan is nested in; this scan takes its place until it ends. The
    // readers may be null (before the window's creation handler made them).
    explicit TWindowScan(TScanWindow& window);
    ~TWindowScan();
    TWindowScan(const TWindowScan&) = delete;
    TWindowScan& operator=(const TWindowScan&) = delete;

    TItemWalk& Walk() noexcept { return walk_; }

    // Has the form hand it the keys typed during a scan: Escape then stops the running scans.
    // Outside a scan, Escape goes on to the focused control.
    static void StopOnEscape(TForm& form, TWindowScan* const& running);

  private:
    bool Examine(const TWalkItem& item) override;
    void Found(const TLabelFound& found) override;
    void Skipped(const TWalkItem& item, TSkipWhat what, const Exception& reason) override;
    // The status text: the item being looked at (a path, a key's path below its hive as
    // ShownKeyName writes it), drawn at most every status period.
    void ShowStatus(const TWalkItem& item);
    // Pumps the message queue at an item: at the scan's first, then once the pump period has
    // passed since the last pump.
    void Pump();
    // This scan and every scan it is nested in.
    void Stop() noexcept;

    TScanWindow& window_;
    TWindowScan*& running_;
    TWindowScan* const outer_; // the scan this one is nested in; null for the outermost
    bool stopped_ = false;
    const TCursor savedCursor_;
    TAccountNames ownNames_;
    TAccountNames& names_; // the outermost scan's: each SID is looked up once per click
    const TScanPace pace_;
    const TScanClock pumpClock_;
    const TScanClock statusClock_;
    std::optional<std::chrono::nanoseconds> pumped_; // none: the next item pumps
    std::optional<std::chrono::nanoseconds> shown_;  // none: the next item shows
    TLabelCheck labelCheck_;
    TItemWalk walk_;
};
