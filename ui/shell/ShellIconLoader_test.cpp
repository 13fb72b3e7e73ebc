#include "ui/shell/ShellIconLoader.h"
#include "ui/shell/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Counts the loader's ready calls and lets the test wait for one, with a bound.
class ReadySignal {
public:
    void Raise()
    {
        {
            const std::lock_guard lock(mutex_);
            ++calls_;
        }
        changed_.notify_all();
    }
    // Whether a call came after the one numbered seen; waits at most 30 s.
    bool WaitBeyond(int seen)
    {
        std::unique_lock lock(mutex_);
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
};

class ShellIconLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(com_.Result()); }

    ComApartment com_;
    ReadySignal ready_;
};

TEST_F(ShellIconLoaderTest, DeliversTheImageListAndTheIconsOfEveryRequestedItem)
{
    const std::vector<ShellItem> children = ChildrenOf(DesktopItem(), IconLookup::Later);
    ASSERT_FALSE(children.empty());
    for (const ShellItem& child : children)
        EXPECT_EQ(child.IconIndex, -1) << "no lookup was asked for";

    ShellIconLoader loader([this] { ready_.Raise(); });
    for (size_t i = 0; i < children.size(); ++i)
        loader.Request(i, children[i].Pidl.get(), children[i].IsFolder);

    std::map<ShellIconLoader::Key, ItemIcons> found;
    while (found.size() < children.size()) {
        const int seen = ready_.Calls();
        for (const ShellIconLoader::Result& result : loader.TakeResults()) {
            EXPECT_FALSE(found.contains(result.Item)) << "one answer per request";
            found[result.Item] = result.Icons;
        }
        if (found.size() < children.size()) {
            ASSERT_TRUE(ready_.WaitBeyond(seen)) << "icons still missing after 30 s";
        }
    }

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
            ready_.Raise();
        });
        ASSERT_TRUE(ready_.WaitBeyond(0));
        for (ShellIconLoader::Key i = 0; i < 500; ++i)
            loader.Request(i, desktop.Pidl.get(), true);
    }
    const unique_handle thread(raw);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0)
        << "the thread has ended when the loader is gone";
}

} // namespace
