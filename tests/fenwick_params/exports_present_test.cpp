// Every one of Fenwick's 74 exports can be found by its plain name in the built library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export_names.h"

namespace {

const std::set<std::string>& kExports = heka_test::FenwickExportNames();

TEST(FenwickParamsExports, All74Present) {
    ASSERT_EQ(kExports.size(), 74u);

    void* library = dlopen(HEKA_FENWICK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports) {
        dlerror();
        void* symbol = dlsym(library, name.c_str());
        EXPECT_NE(symbol, nullptr) << name << ": " << (symbol ? "" : dlerror());
    }
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
