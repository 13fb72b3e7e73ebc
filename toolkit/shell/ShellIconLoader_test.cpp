/*
 * Checks ShellIconLoader with the real shell and with a lookup that blocks. The loader's thread
 * raises a ReadySignal, and the test's thread waits on its call count before it collects results,
 * much as a window would wait for a posted message. Two tests also keep a handle to the loader's
 * thread, so that they can see it end after the loader is gone. Waits for the other thread are
 * bounded, so a hang becomes a failure.
 */
#include "toolkit/shell/ShellIconLoader.h"
#include "toolkit/shell/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Counts the loader's ready calls and lets the test wait for one, with a bound.
class ReadySignal {
  public:
    // What the owner's Ready does: counts, and says whether the owner was told.
    bool Raise()
    {
        bool told = true;
        {
            const std::lock_guard lock(mutex_);
            ++calls_;
            // After FailFirst(1) the first call gives 1 > 1, false, and the second 2 > 1, true.
            // With no failures set, each call succeeds.
            told = calls_ > failures_;
        }
        changed_.notify_all();
        return told;
    }
    // The first calls fail, as a message that cannot be posted does.
    void FailFirst(int calls) { failures_ = calls; }
    // Whether a call came after the one numbered seen; waits at most 30 s.
    bool WaitBeyond(int seen)
    {
        std::unique_lock lock(mutex_);
        // The count is tested before sleeping, so a call that came before this wait still ends it
        // at once.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ > seen; });
    }
    int Calls()
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    // FailFirst writes this without the lock, so it has to run before a loader starts its thread.
    int failures_ = 0;
};

class ShellIconLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(com_.Result()); }

    ComApartment com_;
    // A member of the fixture, so it outlives the loaders, which are locals of the test bodies and
    // call it from their threads.
    ReadySignal ready_;
};

TEST_F(ShellIconLoaderTest, DeliversTheImageListAndTheIconsOfEveryRequestedItem)
{
    const std::vector<ShellItem> children = ChildrenOf(DesktopItem(), IconLookup::Later);
    ASSERT_FALSE(children.empty());
    for (const ShellItem& child : children)
        EXPECT_EQ(child.IconIndex, -1) << "no lookup was asked for";

    ShellIconLoader loader([this] { return ready_.Raise(); });
    for (size_t i = 0; i < children.size(); ++i)
        loader.Request(i, children[i].Pidl.get(), children[i].IsFolder);

    std::map<ShellIconLoader::Key, ItemIcons> found;
    while (found.size() < children.size()) {
        // Read before the results are taken: a batch that arrives after TakeResults raises the
        // count above seen, and the wait below returns at once. Read afterwards, the count could
        // already include that call and the wait would run out.
        const int seen = ready_.Calls();
        for (const ShellIconLoader::Result& result : loader.TakeResults()) {
            EXPECT_FALSE(found.contains(result.Item)) << "one answer per request";
            found[result.Item] = result.Icons;
        }
        if (found.size() < children.size()) {
            ASSERT_TRUE(ready_.WaitBeyond(seen)) << "icons still missing after 30 s";
        }
    }

    // Set by now, since the thread stores the image list before it serves its first request.
    EXPECT_EQ(loader.ImageList(), SystemSmallImageList());
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "child " << i);
        const ItemIcons expected = IconsOf(children[i].Pidl.get(), children[i].IsFolder);
        EXPECT_GE(found[i].Icon, 0);
        EXPECT_EQ(found[i].Icon, expected.Icon);
        EXPECT_EQ(found[i].OpenIcon, expected.OpenIcon);
    }
}

TEST_F(ShellIconLoaderTest, DestructionWithLookupsWaitingEndsTheThread)
{
    const ShellItem desktop = DesktopItem(IconLookup::Later);
    HANDLE raw = nullptr;
    {
        ShellIconLoader loader([&] {
            // The first call (the image list) tells which thread serves the lookups.
            if (!raw)
                DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &raw,
                                SYNCHRONIZE, FALSE, 0);
            return ready_.Raise();
        });
        // Without this wait the loader could be stopped before its first call, and raw would stay
        // null.
        ASSERT_TRUE(ready_.WaitBeyond(0));
        for (ShellIconLoader::Key i = 0; i < 500; ++i)
            loader.Request(i, desktop.Pidl.get(), true);
    }
    const int calls = ready_.Calls();
    // Read only after the first call was seen; the handle stays valid although the loader has
    // joined or detached its thread.
    const unique_handle thread(raw);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 30000), WAIT_OBJECT_0) << "the thread ends";
    EXPECT_EQ(ready_.Calls(), calls) << "no call once the loader is gone";
}

TEST_F(ShellIconLoaderTest, AnOwnerThatWasNotToldIsToldOfTheNextBatch)
{
    const ShellItem desktop = DesktopItem(IconLookup::Later);
    ready_.FailFirst(1); // the image list's message is lost
    ShellIconLoader loader([this] { return ready_.Raise(); });
    ASSERT_TRUE(ready_.WaitBeyond(0));
    loader.Request(7, desktop.Pidl.get(), true);
    // The refused first call left the loader free to call again. Had it returned true, no second
    // call would come before TakeResults.
    ASSERT_TRUE(ready_.WaitBeyond(1)) << "the icons of the request were announced";
    const auto results = loader.TakeResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Item, 7u);
    EXPECT_NE(loader.ImageList(), nullptr);
}

// A lookup that blocks until the test lets it go (an unreachable network folder), and
// tells which thread runs it and whether it has returned.
class BlockedLookup {
  public:
    BlockedLookup()
        : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ItemIcons operator()(PCIDLIST_ABSOLUTE, bool)
    {
        HANDLE self = nullptr;
        // GetCurrentThread gives a pseudo handle that means whichever thread uses it; the test's
        // thread needs a real one.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                        SYNCHRONIZE, FALSE, 0);
        thread_.reset(self);
        // Set after thread_ is stored, so a test that has seen Entered may read Thread.
        SetEvent(entered_.get());
        WaitForSingleObject(release_.get(), 30000); // bounded: a failing test still ends
        returned_ = true;
        return {};
    }
    bool Entered() const { return WaitForSingleObject(entered_.get(), 30000) == WAIT_OBJECT_0; }
    void Release() const { SetEvent(release_.get()); }
    bool Returned() const { return returned_; }
    HANDLE Thread() const { return thread_.get(); }

  private:
    unique_handle release_;
    unique_handle entered_;
    unique_handle thread_;
    std::atomic<bool> returned_{false};
};

TEST_F(ShellIconLoaderTest, DestructionDoesNotWaitForALookupThatDoesNotReturn)
{
    const ShellItem desktop = DesktopItem(IconLookup::Later);
    BlockedLookup lookup;
    {
        // A std::function needs a copyable target, which the atomic member rules out for
        // BlockedLookup, so a lambda refers to the one object.
        ShellIconLoader loader(
            [this] { return ready_.Raise(); },
            [&](PCIDLIST_ABSOLUTE pidl, bool folder) { return lookup(pidl, folder); });
        loader.Request(1, desktop.Pidl.get(), true);
        // Destroyed earlier, the loader would drop the request from its queue and no lookup would
        // block.
        ASSERT_TRUE(lookup.Entered());
    }
    // The destructor gives up after ShutdownWait, 500 ms, while the lookup holds on for up to 30
    // s.
    EXPECT_FALSE(lookup.Returned()) << "the loader was gone while its lookup still ran";
    const int calls = ready_.Calls();
    lookup.Release();
    // The detached thread still uses lookup and ready_, so its end is awaited before they go out
    // of scope.
    ASSERT_EQ(WaitForSingleObject(lookup.Thread(), 30000), WAIT_OBJECT_0) << "the thread ends";
    EXPECT_TRUE(lookup.Returned());
    EXPECT_EQ(ready_.Calls(), calls) << "its late result is dropped";
}

} // namespace
