// The GL handle's ownership rules, with a stand-in kind that records deletions instead of
// calling GL.
#include "render/gl_object.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<std::uint32_t> deleted;

struct RecordingKind {
    static std::uint32_t create() { return 7; }
    static void destroy(std::uint32_t name) noexcept { deleted.push_back(name); }
};

using Handle = kest::GlObject<RecordingKind>;

class GlObjectTest : public testing::Test {
protected:
    void SetUp() override { deleted.clear(); }
};

TEST_F(GlObjectTest, DeletesItsNameOnceWhateverEndsIt) {
    {
        const Handle created = Handle::create();
        EXPECT_EQ(created.get(), 7u);
        EXPECT_TRUE(created);
    }
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{7}));

    deleted.clear();
    Handle a(1);
    Handle b(2);
    b = std::move(a);  // b's old name goes, a's moves over
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{2}));
    EXPECT_FALSE(a);  // a moved-from handle is empty
    EXPECT_EQ(b.get(), 1u);

    Handle c(std::move(b));
    EXPECT_EQ(c.get(), 1u);
    c.reset(3);
    c.reset(3);  // keeping the same name deletes nothing
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{2, 1}));
    EXPECT_EQ(c.release(), 3u);
    c.reset();
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{2, 1})) << "a released name is the caller's";
}

TEST_F(GlObjectTest, MembersGoInReverseOrderOfDeclaration) {
    struct Owner {
        Handle first{10};
        Handle second{20};
    };
    { const Owner owner; }
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{20, 10}));
}

}  // namespace
