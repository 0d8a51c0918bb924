// The parts of the built-in command sets that need no window: path rules, base directories,
// accelerators, the resource table, the menu tree, images and the screen rules.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <thread>

#include "framework/invocation.h"
#include "framework/plugins/base_dirs.h"
#include "framework/plugins/image.h"
#include "framework/plugins/menu_model.h"
#include "framework/plugins/path_ops.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/resource_table.h"
#include "framework/plugins/screen_rules.h"

namespace {

using nlohmann::json;
using namespace trellis::plugins;
namespace path_ops = trellis::path_ops;

// One input and its expected output, shared by the path and the accelerator tables.
struct TextCase {
    std::string in;
    std::string out;
};

TEST(PathOps, Normalize) {
    // A ".." removes the name before it. With none left it is dropped at the root but kept in a
    // relative path: "/../a/../.." ends as "/", while "a/../.." ends as "..". A path that cancels
    // out fully becomes ".", never an empty string, and "..." is an ordinary name.
    const std::vector<TextCase> cases = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"//", "/"},
        {"a/./b", "a/b"},
        {"a//b/", "a/b"},
        {"/a/b/..", "/a"},
        {"/..", "/"},
        {"/../a/../..", "/"},
        {"..", ".."},
        {"../../a", "../../a"},
        {"a/../..", ".."},
        {"a/..", "."},
        {"./a/b/../../c", "c"},
        {"/a/.../b", "/a/.../b"},
        {"a/b/c/../../d", "a/d"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_ops::normalize(c.in), c.out) << c.in;
}

TEST(PathOps, JoinAndResolve) {
    struct Case {
        std::vector<std::string> paths;
        std::string joined;
        std::string resolved;  // from /work/dir
    };
    // Both functions normalize their result and skip empty pieces. For "/x", "y", "/z", "w", join
    // treats "/z" as one more piece and gives /x/y/z/w; resolve starts again at it and gives /z/w.
    // With nothing to add, resolve returns the starting directory.
    const std::vector<Case> cases = {
        {{}, ".", "/work/dir"},
        {{""}, ".", "/work/dir"},
        {{"a", "b"}, "a/b", "/work/dir/a/b"},
        {{"a/", "/b"}, "a/b", "/b"},  // join never starts over; resolve does
        {{"/a", "..", "..", "c"}, "/c", "/c"},
        {{"a", "", "b/"}, "a/b", "/work/dir/a/b"},
        {{"..", "x"}, "../x", "/work/x"},
        {{"/x", "y", "/z", "w"}, "/x/y/z/w", "/z/w"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_ops::join(c.paths), c.joined) << json(c.paths).dump();
        EXPECT_EQ(path_ops::resolve(c.paths, "/work/dir"), c.resolved) << json(c.paths).dump();
    }
}

TEST(PathOps, DirnameBasenameExtnameIsAbsolute) {
    struct Case {
        std::string path;
        std::string dirname;
        std::string basename;
        std::string extname;
        bool absolute;
    };
    // Trailing and doubled slashes do not count as names. The extension comes without its dot,
    // from the last name only: "file.tar.gz" gives "gz", a leading dot as in ".bashrc" starts no
    // extension, and the dot in "./a.b/c" belongs to the directory.
    const std::vector<Case> cases = {
        {"", ".", "", "", false},
        {"/", "/", "", "", true},
        {"a", ".", "a", "", false},
        {"/a", "/", "a", "", true},
        {"/a/b/", "/a", "b", "", true},
        {"a//b//", "a", "b", "", false},
        {"//a", "/", "a", "", true},
        {"/x/file.tar.gz", "/x", "file.tar.gz", "gz", true},
        {"/x/.bashrc", "/x", ".bashrc", "", true},
        {"/x/name.", "/x", "name.", "", true},
        {"..", ".", "..", "", false},
        {"./a.b/c", "./a.b", "c", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_ops::dirname(c.path), c.dirname) << c.path;
        EXPECT_EQ(path_ops::basename(c.path), c.basename) << c.path;
        EXPECT_EQ(path_ops::extname(c.path), c.extname) << c.path;
        EXPECT_EQ(path_ops::is_absolute(c.path), c.absolute) << c.path;
    }
    EXPECT_EQ(path_ops::basename("/a/b.txt", ".txt"), "b");
    // The trailing slash goes before the suffix is compared, so the suffix still matches.
    EXPECT_EQ(path_ops::basename("/a/b.txt/", ".txt"), "b");
    EXPECT_EQ(path_ops::basename("/a/.txt", ".txt"), ".txt");  // never down to nothing
    EXPECT_EQ(path_ops::basename("/a/b.txt", ".png"), "b.txt");
    EXPECT_EQ(path_ops::basename("/a/b.txt", ""), "b.txt");
}

// A complete set of directories that tests copy and then spoil field by field. The data directory
// ends in a slash while the expected paths do not, so the lookup has to tidy what it is given.
DesktopDirs sample_dirs() {
    DesktopDirs d;
    d.home = "/home/u";
    d.config = "/home/u/.config";
    d.data = "/home/u/.local/share/";
    d.cache = "/home/u/.cache";
    d.runtime = "/run/user/1000";
    d.temp = "/tmp";
    d.bin = "/home/u/.local/bin";
    d.resource = "/opt/app";
    d.identifier = "io.example.app";
    d.audio = "/home/u/Music";
    d.desktop = "/home/u/Desktop";
    d.document = "/home/u/Documents";
    d.download = "/home/u/Downloads";
    d.picture = "/home/u/Pictures";
    d.publicshare = "/home/u/Public";
    d.templates = "/home/u/Templates";
    d.video = "/home/u/Videos";
    return d;
}

TEST(BaseDirs, EveryDirectoryByNumberAndName) {
    // The order is part of the test: a row's index plus one is the directory's number, so Audio is
    // 1 and Template is 23. Moving a row changes the number it stands for.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Audio", "/home/u/Music"},
        {"Cache", "/home/u/.cache"},
        {"Config", "/home/u/.config"},
        {"Data", "/home/u/.local/share"},
        {"LocalData", "/home/u/.local/share"},
        {"Document", "/home/u/Documents"},
        {"Download", "/home/u/Downloads"},
        {"Picture", "/home/u/Pictures"},
        {"Public", "/home/u/Public"},
        {"Video", "/home/u/Videos"},
        {"Resource", "/opt/app"},
        {"Temp", "/tmp"},
        {"AppConfig", "/home/u/.config/io.example.app"},
        {"AppData", "/home/u/.local/share/io.example.app"},
        {"AppLocalData", "/home/u/.local/share/io.example.app"},
        {"AppCache", "/home/u/.cache/io.example.app"},
        {"AppLog", "/home/u/.local/share/io.example.app/logs"},
        {"Desktop", "/home/u/Desktop"},
        {"Executable", "/home/u/.local/bin"},
        {"Font", "/home/u/.local/share/fonts"},
        {"Home", "/home/u"},
        {"Runtime", "/run/user/1000"},
        {"Template", "/home/u/Templates"},
    };
    const DesktopDirs dirs = sample_dirs();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, path] = expected[i];
        auto by_number = base_directory_from_number(static_cast<long long>(i + 1));
        // The lines below dereference by_number, so a missing number must end the test here.
        ASSERT_TRUE(by_number) << i + 1;
        EXPECT_EQ(base_directory_from_name(name), by_number) << name;
        EXPECT_EQ(base_directory_name(*by_number), name);
        auto resolved = base_directory_path(*by_number, dirs);
        ASSERT_TRUE(resolved) << name << ": " << resolved.error();
        EXPECT_EQ(*resolved, path) << name;
    }
    // The numbers just outside 1 to 23 are refused, as is a negative one.
    for (long long n : {0LL, 24LL, -1LL}) EXPECT_FALSE(base_directory_from_number(n)) << n;
    // Names must match exactly, including case and the absence of spaces.
    for (const char* name : {"home", "HOME", "App Config", ""}) {
        EXPECT_FALSE(base_directory_from_name(name)) << name;
    }
}

TEST(BaseDirs, UnknownOrRelativeDirectoriesAreErrors) {
    DesktopDirs dirs = sample_dirs();
    dirs.download = "";
    dirs.runtime = "run/user";  // a relative XDG value is invalid
    dirs.identifier = "";
    EXPECT_EQ(base_directory_path(BaseDirectory::Download, dirs).error(),
              "the Download directory is not known on this system");
    EXPECT_EQ(base_directory_path(BaseDirectory::Runtime, dirs).error(),
              "the Runtime directory is not known on this system");
    // Without an identifier the application's folder would be the shared one.
    EXPECT_EQ(base_directory_path(BaseDirectory::AppConfig, dirs).error(),
              "the AppConfig directory is not known on this system");
    EXPECT_EQ(base_directory_path(BaseDirectory::AppLog, dirs).error(),
              "the AppLog directory is not known on this system");
    // Config does not contain the identifier, so clearing that must leave it working.
    EXPECT_TRUE(base_directory_path(BaseDirectory::Config, dirs));
}

TEST(Accelerators, PageFormToGtkForm) {
    // Modifier names are read in any case and have synonyms, and a repeated modifier is written
    // once. Letters come out in lower case and punctuation by its key name. In "Ctrl++" the first
    // plus separates and the second is the key, which gives <Control>plus.
    const std::vector<TextCase> good = {
        {"CmdOrCtrl+S", "<Control>s"},
        {"CommandOrControl+Shift+s", "<Control><Shift>s"},
        {"ctrl+alt+Delete", "<Control><Alt>Delete"},
        {"Alt+F4", "<Alt>F4"},
        {"F12", "F12"},
        {"Super+Space", "<Super>space"},
        {"Shift+ArrowUp", "<Shift>Up"},
        {"Ctrl++", "<Control>plus"},
        {"Ctrl+-", "<Control>minus"},
        {"Ctrl+,", "<Control>comma"},
        {"Ctrl+Ctrl+1", "<Control>1"},
        {"Option+Enter", "<Alt>Return"},
        {"Ctrl+PageDown", "<Control>Page_Down"},
    };
    for (const auto& c : good) {
        auto got = gtk_accelerator(c.in);
        ASSERT_TRUE(got) << c.in << ": " << got.error();
        EXPECT_EQ(*got, c.out) << c.in;
    }
    // Each of these lacks a key, names an unknown modifier or key, or has an empty part in the
    // middle. A modifier alone is not an accelerator, and F0 and F25 lie outside the accepted
    // function keys.
    for (const char* bad :
         {"", "+", "Ctrl+", "Ctrl", "Hyper+S", "Ctrl+F0", "Ctrl+F25", "Ctrl+F1x", "Ctrl++S",
          "Ctrl+SS", "Ctrl+é", "Ctrl+Shift+", "+S", "++", "Ctrl+ +S"}) {
        auto got = gtk_accelerator(bad);
        // The streamed text is evaluated only when the assertion fails, which is when got holds a
        // value, so the dereference is valid there.
        ASSERT_FALSE(got) << bad << " -> " << *got;
        EXPECT_EQ(got.error(), "invalid accelerator `" + std::string(bad) + "`");
    }
}

// Thing and Other differ only in type, which is what get_as has to tell apart; the value shows
// which Thing came back.
struct Thing : Resource {
    explicit Thing(int v) : value(v) {}
    int value;
};
struct Other : Resource {};

TEST(ResourceTable, IdsTypesCloseAndRestore) {
    ResourceTable table;
    Rid a = table.add(std::make_shared<Thing>(1));
    Rid b = table.add(std::make_shared<Other>());
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    ASSERT_TRUE(table.get_as<Thing>(a));
    EXPECT_EQ(table.get_as<Thing>(a)->value, 1);
    EXPECT_FALSE(table.get_as<Thing>(b));  // another kind under that id
    EXPECT_FALSE(table.get(9999));

    // This second owner lets the test see that close drops only the table's own reference. It is
    // also what gets restored later.
    auto held = table.get_as<Thing>(a);
    EXPECT_TRUE(table.close(a));
    EXPECT_FALSE(table.close(a));
    EXPECT_FALSE(table.get(a));
    EXPECT_EQ(held->value, 1);                            // whoever still holds it keeps it
    EXPECT_NE(table.add(std::make_shared<Thing>(2)), a);  // ids are not reused at once

    // restore puts an object back under its former id, but only while that id is free, so it can
    // never replace a live resource.
    table.restore(a, held);
    EXPECT_EQ(table.get_as<Thing>(a), held);
    table.restore(b, std::make_shared<Thing>(3));  // b is in use: unchanged
    EXPECT_TRUE(table.get_as<Other>(b));
    // The three are the restored a, the untouched b and the Thing with value 2.
    EXPECT_EQ(table.size(), 3u);
}

TEST(ResourceTable, ConcurrentAddsGetDistinctIds) {
    ResourceTable table;
    constexpr int threads = 8, each = 500;
    // The outer vector gets its full size before any thread starts, and each thread appends only
    // to its own list. The table is therefore the only thing they change together.
    std::vector<std::vector<Rid>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the workers run.
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                Rid rid = table.add(std::make_shared<Thing>(i));
                ids[t].push_back(rid);
                if (i % 3 == 0) table.close(rid);
            }
        });
    }
    // All workers must have finished before their lists are read.
    for (auto& w : workers) w.join();
    std::set<Rid> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    // Closed ids are counted too, so an id handed out twice, even after a close, would make the
    // set smaller than 4000.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * each));
    // Each thread closes i = 0, 3, ... 498, which is (500 + 2) / 3 = 167 entries, and leaves 333.
    // Eight threads leave 2664.
    EXPECT_EQ(table.size(), static_cast<std::size_t>(threads * (each - (each + 2) / 3)));
}

// Makes a node that belongs to no menu yet; the tests pass another kind when it has to hold
// children.
std::shared_ptr<MenuNode> item(const std::string& id, MenuKind kind = MenuKind::MenuItem) {
    auto n = std::make_shared<MenuNode>(kind);
    n->id = id;
    return n;
}

// Lists the ids of the direct children in order, without going into submenus.
std::vector<std::string> ids_of(const MenuNode& menu) {
    std::vector<std::string> out;
    for (const auto& c : menu.children) out.push_back(c->id);
    return out;
}

TEST(MenuTree, InsertRemoveAndFind) {
    auto menu = item("menu", MenuKind::Menu);
    auto a = item("a"), b = item("b"), c = item("c");
    ASSERT_TRUE(menu->insert(0, {a, c}));
    // Position 1 is in front of c, so c moves up and the order becomes a, b, c. In the next insert
    // position 3 equals the number of items, which is still valid and appends.
    ASSERT_TRUE(menu->insert(1, {b}));
    ASSERT_TRUE(menu->insert(3, {b}));  // one item may show in two places
    EXPECT_EQ(ids_of(*menu), (std::vector<std::string>{"a", "b", "c", "b"}));
    EXPECT_EQ(menu->insert(5, {a}).error(), "position 5 is past the end of the menu (4 items)");

    // Only the first place where the item shows is removed; its second place at the end stays.
    EXPECT_TRUE(menu->remove(b.get()));
    EXPECT_EQ(ids_of(*menu), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(menu->remove(item("x").get()).error(), "the item is not in this menu");
    EXPECT_EQ(menu->remove_at(0), a);
    // Two items are left, so index 2 is past the end and yields null without changing the menu.
    EXPECT_EQ(menu->remove_at(2), nullptr);
    EXPECT_EQ(ids_of(*menu), (std::vector<std::string>{"c", "b"}));

    auto sub = item("sub", MenuKind::Submenu);
    auto deep = item("deep", MenuKind::Check);
    ASSERT_TRUE(sub->insert(0, {deep}));
    ASSERT_TRUE(menu->insert(0, {sub}));
    // The item sits one level down inside sub, so find has to search submenus as well as direct
    // children.
    EXPECT_EQ(menu->find("deep"), deep);
    EXPECT_EQ(menu->find("b"), b);
    EXPECT_EQ(menu->find("menu"), nullptr);  // only what is below
    EXPECT_EQ(menu->find("nothing"), nullptr);
}

TEST(MenuTree, RefusesCyclesMenusAsItemsAndItemsInLeaves) {
    auto menu = item("menu", MenuKind::Menu);
    auto outer = item("outer", MenuKind::Submenu);
    auto inner = item("inner", MenuKind::Submenu);
    ASSERT_TRUE(menu->insert(0, {outer}));
    ASSERT_TRUE(outer->insert(0, {inner}));
    // inner already lies below outer, so this insert would close a loop. The check must therefore
    // look through all levels of the new item, not just compare it with the target.
    EXPECT_EQ(inner->insert(0, {outer}).error(), "a menu cannot contain itself");
    EXPECT_EQ(inner->insert(0, {inner}).error(), "a menu cannot contain itself");
    // The first item alone would be accepted. The whole list has to be checked before anything is
    // added, or "ok" would be left behind by a refused call.
    EXPECT_EQ(inner->insert(0, {item("ok"), item("m", MenuKind::Menu)}).error(),
              "a Menu cannot be an item; use a Submenu");
    EXPECT_TRUE(inner->children.empty());  // a refused insert adds nothing
    EXPECT_EQ(item("leaf")->insert(0, {item("x")}).error(), "a MenuItem holds no items");
    EXPECT_TRUE(menu->contains(inner.get()));
    EXPECT_FALSE(inner->contains(menu.get()));
}

TEST(MenuTree, WalksStopAtTheNestingLimit) {
    // Built from the top down, one level per call, far past the limit.
    auto top = item("level0", MenuKind::Submenu);
    auto last = top;
    // The chain keeps every node reachable by its level, so the results of find and contains can
    // be compared with the exact node.
    std::vector<std::shared_ptr<MenuNode>> chain{top};
    for (int i = 1; i <= 200000; ++i) {
        auto next = item("level" + std::to_string(i), MenuKind::Submenu);
        ASSERT_TRUE(last->insert(0, {next}));
        chain.push_back(next);
        last = next;
    }
    // Level n lies n steps below top. The limit itself is still reached and the next level is not,
    // for find and contains alike.
    EXPECT_EQ(top->find("level" + std::to_string(max_menu_depth)), chain[max_menu_depth]);
    EXPECT_EQ(top->find("level" + std::to_string(max_menu_depth + 1)), nullptr);
    EXPECT_EQ(top->find("level200000"), nullptr);
    EXPECT_TRUE(top->contains(chain[max_menu_depth].get()));
    EXPECT_FALSE(top->contains(last.get()));
    // Dropping a chain this long must not recurse once per level.
    chain.clear();
    last.reset();
    // With the chain and last gone, top holds the only outside reference, so this one reset frees
    // all 200,001 nodes. Keeping another reference to a node would leave part of the chain alive
    // and weaken the check.
    top.reset();
}

TEST(MenuTree, KindsAndPredefinedItems) {
    // Each kind must survive the trip to its name and back, so a kind with a missing or shared
    // name fails here.
    for (auto kind : {MenuKind::Menu, MenuKind::Submenu, MenuKind::MenuItem, MenuKind::Check,
                      MenuKind::Icon, MenuKind::Predefined}) {
        EXPECT_EQ(menu_kind_from_name(menu_kind_name(kind)), kind);
    }
    EXPECT_FALSE(menu_kind_from_name("menu"));
    EXPECT_EQ(predefined_from_name("SelectAll"), PredefinedItem::SelectAll);
    EXPECT_EQ(predefined_text(PredefinedItem::SelectAll), "Select All");
    EXPECT_FALSE(predefined_from_name("Quit"));
    // Every shown key of a predefined item is one GTK can take.
    for (auto p : {PredefinedItem::Copy, PredefinedItem::Cut, PredefinedItem::Paste,
                   PredefinedItem::SelectAll, PredefinedItem::Undo, PredefinedItem::Redo}) {
        EXPECT_TRUE(gtk_accelerator(predefined_accelerator(p))) << predefined_text(p);
    }
}

TEST(WeakObject, TurnsNullWhenTheObjectGoes) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    WeakObject weak(object);
    WeakObject moved = std::move(weak);
    EXPECT_EQ(moved.get(), object);
    // A move empties its source, so only one of the two still follows the object.
    EXPECT_EQ(weak.get(), nullptr);
    {
        WeakObject dropped(object);  // dropping a weak one leaves the object alone
    }
    // This drops the only strong reference and the object is finalized at once. Had one of the
    // weak holders taken a real reference, the object would live on and the next check would fail.
    g_object_unref(object);
    EXPECT_EQ(moved.get(), nullptr);
}

// A 3 x 2 picture with rows padded in memory, saved as PNG with or without alpha.
std::vector<std::uint8_t> png_bytes(bool alpha, std::vector<std::uint8_t>& rgba) {
    // Width 3 makes a row of 9 bytes without alpha, which is no multiple of 4, so the rows may be
    // padded.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 3, 2);
    const int channels = alpha ? 4 : 3;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    rgba.clear();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Rows are found by the stride and not by width times channels, since padding may lie
            // between them.
            guchar* p = pixels + y * stride + x * channels;
            p[0] = static_cast<guchar>(x * 40);
            p[1] = static_cast<guchar>(y * 90);
            p[2] = static_cast<guchar>(7 + x + y);
            // Alpha differs from pixel to pixel: the one at x = 2, y = 1 is 80, 90, 10, 101. The
            // first pixel has alpha 0 but blue 7, so a decoder that multiplied colour by alpha
            // would be noticed.
            if (alpha) p[3] = static_cast<guchar>(50 * x + y);
            // The expected data is packed without padding and always has four channels; a picture
            // without alpha counts as fully opaque.
            rgba.insert(rgba.end(), {p[0], p[1], p[2], alpha ? p[3] : guchar{255}});
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    // The encoded buffer belongs to GLib and must be released with g_free, so its bytes are copied
    // out first.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

TEST(Images, DecodedToRgbaWithOrWithoutAlpha) {
    for (bool alpha : {false, true}) {
        std::vector<std::uint8_t> rgba;
        auto png = png_bytes(alpha, rgba);
        auto image = decode_image(png);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, 3u);
        EXPECT_EQ(image->height, 2u);
        EXPECT_EQ(image->rgba, rgba) << "alpha " << alpha;
    }
    EXPECT_EQ(decode_image({}).error(), "the image data is empty");
    auto garbage = decode_image({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    ASSERT_FALSE(garbage);
    // Only the beginning is fixed; what follows the prefix is left open so the test does not
    // depend on the decoder's wording.
    EXPECT_EQ(garbage.error().rfind("cannot decode the image: ", 0), 0u) << garbage.error();
    std::vector<std::uint8_t> rgba;
    auto png = png_bytes(false, rgba);
    // Half of the data still begins like a valid PNG, so the failure has to be noticed after
    // decoding has begun.
    png.resize(png.size() / 2);
    EXPECT_FALSE(decode_image(png));  // cut short
}

// Gives each test its own temporary directory and removes it afterwards, together with the files
// whose paths were asked for through file().
class ImageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/plugins-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the files go first. A file created without
        // file() would keep the directory from being removed.
        for (const auto& f : m_files) unlink(f.c_str());
        rmdir(m_dir.c_str());
    }
    // Registers the path for removal but creates nothing; the test writes the file or makes the
    // pipe itself.
    std::string file(const std::string& name) {
        m_files.push_back(m_dir + "/" + name);
        return m_files.back();
    }
    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(ImageFiles, ReadsRegularFilesOnly) {
    std::vector<std::uint8_t> rgba;
    auto png = png_bytes(true, rgba);
    const std::string picture = file("p.png");
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // file is complete before it is loaded.
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    auto image = load_image_file(picture);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->rgba, rgba);

    // A pipe nobody writes to would block the reader forever.
    const std::string pipe = file("pipe");
    // Opening a pipe for reading normally waits for a writer, so the loader has to find out the
    // file type without a blocking open.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(load_image_file(pipe).error(), "cannot read " + pipe + ": not a regular file");
    EXPECT_EQ(load_image_file(m_dir).error(), "cannot read " + m_dir + ": not a regular file");
    // This path does not go through file() because nothing is ever created there.
    EXPECT_EQ(load_image_file(m_dir + "/none.png").error(),
              "cannot read " + m_dir + "/none.png: No such file or directory");
    const std::string text = file("t.png");
    std::ofstream(text) << "plain text";
    EXPECT_FALSE(load_image_file(text));
}

TEST(Images, PixelsMustMatchTheSize) {
    // Four bytes for each of 3 x 2 pixels make 24; the next case is one byte short.
    EXPECT_TRUE(image_from_rgba(std::vector<std::uint8_t>(24), 3, 2));
    EXPECT_EQ(image_from_rgba(std::vector<std::uint8_t>(23), 3, 2).error(),
              "the RGBA data has 23 bytes; a 3x2 image needs 24");
    EXPECT_EQ(image_from_rgba({}, 0, 5).error(), "an image needs a width and a height above 0");
    // The product is taken in 64 bits: 65536 x 65536 x 4 does not wrap to 0.
    EXPECT_EQ(image_from_rgba({}, 65536, 65536).error(),
              "the RGBA data has 0 bytes; a 65536x65536 image needs 17179869184");
}

TEST(ScreenRules, PhysicalPixelsAndContainment) {
    // Position and size are both multiplied by the scale, and a negative coordinate stays
    // negative: -20 becomes -40.
    LogicalRect r = to_physical({10, -20, 300, 200}, 2);
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.y, -40);
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.height, 400);
    EXPECT_EQ(to_physical({1, 2, 3, 4}, 0).width, 3);  // a scale below 1 counts as 1
    // The rectangle runs from 20 up to 620 across and from -40 up to 360 down. The left and top
    // edges belong to it, the right and bottom ones do not, so a point on the border between two
    // adjoining screens belongs to just one.
    EXPECT_TRUE(contains(r, 20, -40));
    EXPECT_TRUE(contains(r, 619.5, 359));
    EXPECT_FALSE(contains(r, 620, 0));   // right edge out
    EXPECT_FALSE(contains(r, 30, 360));  // bottom edge out
    EXPECT_FALSE(contains(r, 19.9, 0));
}

TEST(ScreenRules, Theme) {
    struct Case {
        bool prefer_dark;
        std::string theme;
        std::string_view expected;
    };
    // The dark preference wins over the name. Otherwise the name must end in "dark" after a "-" or
    // ":", in any case: "Yaru-Dark" counts, while "Mydark" has no separator and "Darkness" does
    // not end that way.
    const std::vector<Case> cases = {
        {false, "Adwaita", "light"},     {true, "Adwaita", "dark"},
        {false, "Adwaita-dark", "dark"}, {false, "Adwaita:dark", "dark"},
        {false, "Yaru-Dark", "dark"},    {false, "Darkness", "light"},
        {false, "Mydark", "light"},      {false, "", "light"},
        {false, "-dark", "dark"},        {false, "dark", "light"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(theme_name(c.prefer_dark, c.theme), c.expected)
            << c.theme << " " << c.prefer_dark;
    }
}

// Records what a command answers.
class Recorder : public trellis::ReplySink {
  public:
    // The answer arrives as JSON text and is parsed, so tests compare values and not formatting.
    void send_value(std::string json_text) override { value = json::parse(json_text); }
    void send_error(std::string message) override { error = std::move(message); }
    json value;
    // Stays empty until an error is sent, which sets no answer apart from an error with an empty
    // message.
    std::optional<std::string> error;
};

struct Answer {
    bool handled;
    json value;
    std::optional<std::string> error;
};

// Runs one command through a handler and collects what it answered. The recorder is read as soon
// as the handler returns, so this suits only commands that answer before returning; a later answer
// would be missed.
Answer run(const trellis::PluginHandler& set, const std::string& command, json args) {
    auto recorder = std::make_shared<Recorder>();
    trellis::Invocation inv;
    // The handler is given the bare command name, while the invocation carries the full one, which
    // is the name that shows up in the error texts.
    inv.command = "plugin:path|" + command;
    inv.payload = trellis::Payload(std::move(args));
    // The recorder is shared with the responder, so the answer can still be read here whatever
    // becomes of the invocation.
    inv.responder = trellis::Responder(recorder);
    bool handled = set(command, inv);
    return {handled, recorder->value, recorder->error};
}

TEST(PathCommands, ArgumentsAndAnswers) {
    auto set = path();
    EXPECT_EQ(run(set, "join", {{"paths", {"/a", "b", ".."}}}).value, "/a");
    EXPECT_EQ(run(set, "basename", {{"path", "/x/y.png"}, {"ext", ".png"}}).value, "y");
    EXPECT_EQ(run(set, "is_absolute", {{"path", "/x"}}).value, true);
    // resolve takes its starting point from the process's working directory, so the expected value
    // is built from getcwd and not written out.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(run(set, "resolve", {{"paths", {"a"}}}).value, path_ops::join({cwd, "a"}));

    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // A null argument is reported as missing, not as a wrong type. The last number is the largest
    // unsigned 64-bit value, which does not fit the signed type used for directory numbers; it
    // must be refused and printed in full rather than wrap to -1.
    const std::vector<Case> cases = {
        {"join", json::object(),
         "invalid args `paths` for command `plugin:path|join`: command plugin:path|join missing "
         "required key paths"},
        {"join",
         {{"paths", nullptr}},
         "invalid args `paths` for command `plugin:path|join`: command plugin:path|join missing "
         "required key paths"},
        {"resolve",
         {{"paths", json::array({json::object({{"a", 1}})})}},
         "invalid args `paths` for command `plugin:path|resolve`: invalid type: map, expected a "
         "string"},
        {"normalize",
         {{"path", 5}},
         "invalid args `path` for command `plugin:path|normalize`: invalid type: integer `5`, "
         "expected a string"},
        {"basename",
         {{"path", "a"}, {"ext", false}},
         "invalid args `ext` for command `plugin:path|basename`: invalid type: boolean `false`, "
         "expected a string"},
        {"resolve_directory",
         {{"directory", 2.5}},
         "invalid args `directory` for command `plugin:path|resolve_directory`: invalid type: "
         "floating point `2.5`, expected a directory number or name"},
        {"resolve_directory",
         {{"directory", "Nowhere"}},
         "invalid args `directory` for command `plugin:path|resolve_directory`: unknown base "
         "directory \"Nowhere\""},
        {"resolve_directory",
         {{"directory", 18446744073709551615ull}},
         "invalid args `directory` for command `plugin:path|resolve_directory`: unknown base "
         "directory 18446744073709551615"},
    };
    for (const auto& c : cases) {
        Answer a = run(set, c.command, c.args);
        EXPECT_TRUE(a.handled);
        // An optional without a value never equals a string, so a command that wrongly succeeds
        // fails here too.
        EXPECT_EQ(a.error, c.error) << c.command << " " << c.args.dump();
    }
    // Command names match exactly: neither another case nor a longer name that begins with a known
    // one is handled.
    EXPECT_FALSE(run(set, "Join", {{"paths", {"a"}}}).handled);
    EXPECT_FALSE(run(set, "join_all", {{"paths", {"a"}}}).handled);
}

TEST(Registry, TheSetsInTheirOrderWithoutTheTray) {
    std::vector<std::string> names;
    for (const auto& [name, handler] : builtin_command_sets()) {
        names.push_back(name);
        // An empty handler would pass a check of the names alone and fail only when a command is
        // run.
        EXPECT_TRUE(handler) << name;
    }
    // Comparing whole vectors fixes the number and the order of the sets as well as their names,
    // so adding a set means changing this list.
    EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app",
                                               "resources", "image", "menu"}));
}

}  // namespace
