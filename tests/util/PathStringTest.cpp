/*
 * Checks a path class that keeps one path in two spellings, with forward and with back slashes,
 * and must keep both in step through construction, appending, joining and copying. Tests therefore
 * compare the two forms after an operation; CStr gives the back-slashed one.
 */
#include "util/PathString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Forms {
    const char* input;
    const char* forward;
    const char* back;
};

}  // namespace

TEST(PathString, EveryConstructorSetsBothFormsAndChangesNothingElse) {
    // Doubled separators are not collapsed and letter case stays, so the length never changes.
    // Null counts as the empty path.
    const Forms cases[] = {
        {"C:\\dir/sub\\file", "C:/dir/sub/file", "C:\\dir\\sub\\file"},
        {"/usr/lib/libx.so", "/usr/lib/libx.so", "\\usr\\lib\\libx.so"},
        {"a//b\\\\C", "a//b//C", "a\\\\b\\\\C"},
        {"", "", ""},
        {nullptr, "", ""},
    };
    for (const Forms& form : cases) {
        const TPathString path(form.input);
        EXPECT_STREQ(path.ForwardSlashed(), form.forward) << (form.input ? form.input : "null");
        EXPECT_STREQ(path.BackSlashed(), form.back);
        EXPECT_STREQ(path.CStr(), form.back);
    }
    const TPathString empty;
    EXPECT_STREQ(empty.ForwardSlashed(), "");
    EXPECT_STREQ(empty.BackSlashed(), "");
}

TEST(PathString, AppendSeparatorAddsOneOnlyWhereMissing) {
    // A final slash of either kind counts as present. The empty path stays empty, since a
    // separator would turn it into the root.
    const Forms cases[] = {
        {"C:\\dir", "C:/dir/", "C:\\dir\\"},
        {"C:/dir/", "C:/dir/", "C:\\dir\\"},
        {"C:\\dir\\", "C:/dir/", "C:\\dir\\"},
        {"", "", ""},
    };
    for (const Forms& form : cases) {
        TPathString path(form.input);
        path.AppendSeparator();
        EXPECT_STREQ(path.ForwardSlashed(), form.forward) << form.input;
        EXPECT_STREQ(path.BackSlashed(), form.back) << form.input;
    }
}

TEST(PathString, ConcatenationInsertsNoSeparator) {
    // Callers who join a folder and a file name must call AppendSeparator first.
    const TPathString joined = TPathString("C:/dir") + TPathString("lib.dll");
    EXPECT_STREQ(joined.ForwardSlashed(), "C:/dirlib.dll");
    EXPECT_STREQ(joined.BackSlashed(), "C:\\dirlib.dll");
}

TEST(PathString, CopiesAreIndependentAndSelfAssignmentKeepsThePath) {
    TPathString original("C:\\dir");
    const TPathString copy(original);
    TPathString assigned;
    assigned = original;
    // Changing the source after both copies shows that neither shares its text.
    original.AppendSeparator();
    EXPECT_STREQ(copy.ForwardSlashed(), "C:/dir");
    EXPECT_STREQ(assigned.BackSlashed(), "C:\\dir");

    TPathString& alias = assigned;
    // An assignment that released its old text before copying would lose the path here.
    assigned = alias;
    EXPECT_STREQ(assigned.ForwardSlashed(), "C:/dir");
    EXPECT_STREQ(assigned.BackSlashed(), "C:\\dir");
}
