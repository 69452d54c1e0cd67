#include "studio/common/local_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <filesystem>

using Engine::Json;

namespace {

class StoreTest : public ::testing::Test {
protected:
    std::string path() const { return (dir / "studio.sqlite").string(); }
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tamberly-store-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(StoreTest, GetSetDelKeepJsonValuesAcrossRuns) {
    {
        Studio::LocalStore store(path());
        ASSERT_TRUE(store.isOpen());
        EXPECT_EQ(store.get("studio-step", Json(1)), Json(1));  // missing: the default
        EXPECT_TRUE(store.set("studio-step", Json(2.5)));
        EXPECT_TRUE(store.set("studio-dark", Json(true)));
        EXPECT_TRUE(store.set("studio-name", Json("Ann")));
        EXPECT_TRUE(store.set("studio-null", Json(nullptr)));
        EXPECT_TRUE(store.setText("studio-bad", "{not json"));
        store.del("studio-name");
        store.del("studio-never-there");  // ignored
    }
    Studio::LocalStore store(path());  // a new run reads what the last one wrote
    EXPECT_EQ(store.get("studio-step", Json(1)), Json(2.5));
    EXPECT_EQ(store.get("studio-dark", Json(false)), Json(true));
    EXPECT_EQ(store.get("studio-name", Json("")), Json(""));
    EXPECT_EQ(store.get("studio-null", Json("default")), Json(nullptr));  // stored null is null
    EXPECT_EQ(store.get("studio-bad", Json("default")), Json("default"));  // unreadable: the default
    EXPECT_TRUE(store.set("studio-bad", Json(7)));                         // and the next set replaces it
    EXPECT_EQ(store.get("studio-bad", Json(0)), Json(7));
}

TEST_F(StoreTest, AFullStoreRefusesWritesAndLosesNothing) {
    Studio::LocalStore store(path(), 16);  // a few pages: fills quickly
    int refused = 0;
    store.onRefused = [&] { ++refused; };
    ASSERT_TRUE(store.set("studio-projects", Json("kept")));
    std::string big(20000, 'x');
    int written = 0;
    for (int i = 0; i < 50 && refused == 0; ++i)
        if (store.set("studio-proj-" + std::to_string(i), Json(big))) ++written;
    ASSERT_EQ(refused, 1);
    EXPECT_GT(written, 0);
    EXPECT_FALSE(store.set("studio-proj-again", Json(big)));  // every refusal is reported
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(store.get("studio-projects", Json()), Json("kept"));
    EXPECT_EQ(store.get("studio-proj-0", Json()), Json(big));
    // The connection stays usable: removing makes room again.
    for (int i = 0; i < written; ++i) store.del("studio-proj-" + std::to_string(i));
    EXPECT_TRUE(store.set("studio-proj-again", Json(big)));
}

// A file that is not a database is never written to: the store says why it
// could not open it and leaves every byte as it was.
TEST_F(StoreTest, ACorruptStoreIsLeftAsItIs) {
    const std::string garbage(8192, 'g');
    std::ofstream(path(), std::ios::binary) << garbage;
    {
        Studio::LocalStore store(path());
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(store.error(), "file is not a database");
        EXPECT_EQ(store.path(), path());
        EXPECT_FALSE(store.set("studio-step", Json(2)));
        store.del("studio-step");
    }
    std::ifstream in(path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
    EXPECT_FALSE(std::filesystem::exists(path() + "-wal"));
}

// Damage past the first page, where the list of tables still reads, is
// found when the store opens: it is not opened (and so the studio says so)
// rather than read as holding nothing, and the file keeps every byte.
TEST_F(StoreTest, AStoreDamagedPastItsFirstPageIsNotOpened) {
    {
        Studio::LocalStore store(path());
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(store.set("studio-proj-" + std::to_string(i), Json(std::string(500, 'p'))));
    }
    const auto size = std::filesystem::file_size(path());
    ASSERT_GE(size, 4096u * 20);
    {
        std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(size / 4096 / 2 * 4096));  // a page in the middle: the kv table's
        const std::string garbage(4096, '\x5a');
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
    std::ifstream before(path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(before), {});
    {
        Studio::LocalStore store(path());
        EXPECT_FALSE(store.isOpen());
        EXPECT_TRUE(store.error().starts_with("the file is damaged (")) << store.error();
        EXPECT_FALSE(store.set("studio-step", Json(2)));
    }
    std::ifstream after(path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytes);
}

TEST_F(StoreTest, AnUnopenableStoreReadsDefaultsAndRefusesWrites) {
    Studio::LocalStore store((dir / "missing" / "folder" / "x.sqlite").string());
    EXPECT_EQ(store.error(), "unable to open database file");
    int refused = 0;
    store.onRefused = [&] { ++refused; };
    EXPECT_EQ(store.get("studio-step", Json(1)), Json(1));
    EXPECT_FALSE(store.set("studio-step", Json(2)));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(store.textSize("studio-step"), std::nullopt);
    EXPECT_EQ(store.textReader("studio-step")(), std::nullopt);
}

// A big text is sized without reading it and read on another thread through
// a connection of its own, while the store keeps writing.
TEST_F(StoreTest, TextsAreSizedAndReadOffTheStoresThread) {
    Studio::LocalStore store(path());
    std::string big(3 << 20, 'a');
    for (size_t i = 0; i < big.size(); i += 997) big[i] = char('0' + i % 10);
    big += "\xc3\xa9";  // sizes count bytes
    ASSERT_TRUE(store.setText("studio-proj-1", big));
    ASSERT_TRUE(store.setText("studio-proj-2", "[]"));
    EXPECT_EQ(store.textSize("studio-proj-1"), big.size());
    EXPECT_EQ(store.textSize("studio-proj-2"), 2u);
    EXPECT_EQ(store.textSize("studio-proj-3"), std::nullopt);

    auto read = store.textReader("studio-proj-1");
    std::optional<std::string> seen;
    std::thread reader([&] { seen = read(); });
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.set("studio-step", Json(i)));
    reader.join();
    EXPECT_EQ(seen, big);
    EXPECT_EQ(store.textReader("studio-proj-3")(), std::nullopt);
    EXPECT_EQ(store.get("studio-step", Json()), Json(19));
}

}  // namespace
