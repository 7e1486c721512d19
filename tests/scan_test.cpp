/*
 * Checks scan(), which walks a folder tree and returns entries with Path, Scene and Size, against
 * small trees built in a TempDir. Each test writes files, calls scan on a root string and compares
 * the ordered result through expectList. Only .jpg, .jpeg and .png names are kept, in any letter
 * case, and dot folders below the root are skipped. Links are never followed. A root that is not a
 * folder gives one fixed error text.
 */
#include "upload/scan.h"

#include "support/temp_dir.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace lumaro::upload {
namespace {

struct Row {
  std::string rel;  // path below the root
  std::string scene;
};

// Compares in order, not as a set, so any change to scan's ordering breaks these tests. Path must
// equal the plain base plus the relative path, whatever spelling of the root was passed.
void expectList(const std::string& root, const std::string& base, const std::vector<Row>& want) {
  auto got = scan(root);
  // ASSERT rather than EXPECT so a failed result is never dereferenced below.
  ASSERT_TRUE(got.ok()) << got.error().text();
  ASSERT_EQ(got->size(), want.size()) << root;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].Path, base + "/" + want[i].rel) << i;
    EXPECT_EQ((*got)[i].Scene, want[i].scene) << i;
  }
}

TEST(Scan, ExampleTreeInEveryRootSpelling) {
  testing::TempDir d;
  d.write("Fotos/b.jpg", "12345");
  d.write("Fotos/e.gif");
  d.write("Fotos/Largada/a.JPG");
  d.write("Fotos/Largada/x/c.png");
  d.write("Fotos/.thumbs/d.jpg");
  const std::string base = d.str() + "/Fotos";
  // e.gif has no photo extension and .thumbs is a dot folder, so three files remain. The scene is
  // the top folder below the root: Largada/x/c.png still counts as Largada, and b.jpg at the root
  // has an empty scene.
  const std::vector<Row> want = {{"b.jpg", ""}, {"Largada/a.JPG", "Largada"}, {"Largada/x/c.png", "Largada"}};
  // Trailing slash, doubled slash, "." and ".." spellings must all normalise to the same base.
  for (const std::string& root : {base, base + "/", d.str() + "//Fotos/./", d.str() + "/Fotos/Largada/../"})
    expectList(root, base, want);
  // b.jpg was written with five bytes and is first in the list.
  EXPECT_EQ(scan(base).value()[0].Size, 5);
}

TEST(Scan, ExtensionsAndByteOrder) {
  testing::TempDir d;
  // Only IMG.JPG, a.Png, b.JpEg and .png are kept. A name with the extension mid-way, one ending
  // in a bare dot, or one with no dot is left out.
  for (const char* name : {"IMG.JPG", "a.Png", "b.JpEg", ".png", "photo.jpeg.bak", "photo.", "jpg"})
    d.write(name);
  d.write("Zona/1.jpg");
  d.write("llegada/1.jpg");
  d.write("Llegada/1.jpg");
  d.write("Año Nuevo/Llegada niños/foto 1.jpg");
  // A folder's own files come first in byte order (".", then uppercase, then lowercase), then its
  // subfolders in byte order. So Año Nuevo comes before Llegada and Zona, with llegada last.
  expectList(d.str(), d.str(),
             {{".png", ""}, {"IMG.JPG", ""}, {"a.Png", ""}, {"b.JpEg", ""},
              {"Año Nuevo/Llegada niños/foto 1.jpg", "Año Nuevo"}, {"Llegada/1.jpg", "Llegada"},
              {"Zona/1.jpg", "Zona"}, {"llegada/1.jpg", "llegada"}});
}

TEST(Scan, RootsThatAreNotFolders) {
  testing::TempDir d;
  d.write("file.jpg");
  std::filesystem::create_directory(d.path() / "empty");
  // A regular file, a missing path and an empty string all give the same text, while an existing
  // empty folder succeeds with an empty list.
  for (const std::string& root : {d.str() + "/file.jpg", d.str() + "/missing", std::string()}) {
    auto got = scan(root);
    ASSERT_FALSE(got.ok()) << root;
    EXPECT_EQ(got.error().text(), "No encontramos esa carpeta");
  }
  auto empty = scan(d.str() + "/empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(Scan, LinksAreNeverFollowedAndADotRootIsWalked) {
  testing::TempDir d;
  d.write(".evento/a.jpg");
  d.write("otra/b.jpg");
  std::filesystem::create_directory_symlink(d.path() / "otra", d.path() / ".evento" / "enlace");
  std::filesystem::create_directory_symlink(d.path() / ".evento", d.path() / "root-link");
  // The root's own dot name does not hide it, and b.jpg, reachable only through the enlace link,
  // is not listed.
  expectList(d.str() + "/.evento", d.str() + "/.evento", {{"a.jpg", ""}});
  // A root that is itself a symlink gives a successful but empty list.
  auto linked = scan(d.str() + "/root-link");
  ASSERT_TRUE(linked.ok());
  EXPECT_TRUE(linked->empty());
}

TEST(Scan, UnreadableFolderIsLeftOut) {
  // Permission bits do not stop root from listing the folder, so the test could not fail as
  // written.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  testing::TempDir d;
  d.write("a.jpg");
  d.write("cerrada/b.jpg");
  // With no permissions the folder cannot be listed; scan still succeeds and only b.jpg is
  // missing.
  std::filesystem::permissions(d.path() / "cerrada", std::filesystem::perms::none);
  expectList(d.str(), d.str(), {{"a.jpg", ""}});
  // Restored so TempDir's remove_all can delete the folder.
  std::filesystem::permissions(d.path() / "cerrada", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace lumaro::upload
