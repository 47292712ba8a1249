// The start-up's creation steps from the data folder to the schema, on real folders.
#include "startup/startup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDate>
#include <chrono>
#include <filesystem>

#include "core/database.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"
#include "platform/browser_profile.h"
#include "startup/startup_state.h"

namespace fs = std::filesystem;

// Each round of the loop is a complete first start on new folders: with no marker the data go to a
// folder under local, with portable.1 they stay beside the program. The marker file alone decides
// this, since both rounds call the same function with the same two arguments.
TEST(FirstStart, CreatesTheDataFolderAndBothDatabaseFiles) {
  const std::string today = QDate::currentDate().toString("dd-MM-yyyy").toStdString();
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "local data");
    ScriptedDialogs dialogs;
    TempDataFolder exe;
    TempDataFolder local;
    exe.Write("Brivolampex.INI", "[Generale]\r\n");
    if (portable) exe.Write("portable.1", "");
    fs::path data = portable ? exe.path() : local.path() / "Brivolampex";
    {
      // It lives in an inner block so that its destructor closes the databases and clears the
      // globals while the temporary folders still exist. The dialog check after the block
      // therefore covers the closing too.
      ResetStartupState state;
      ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
      EXPECT_EQ(PortableMode, portable);
      // No photo file existed before this start, so the photos still have to be moved, even if
      // there are none.
      EXPECT_TRUE(PhotoMigrationNeeded);
      EXPECT_EQ(fs::path(DatabaseFolderSetting), data);
      EXPECT_EQ(fs::path(PhotoDatabasePath), data / "ArchiveFoto.opt");
      for (const char* file : {"Archive.opt", "ArchiveFoto.opt", "Brivolampex.INI"})
        EXPECT_TRUE(fs::is_regular_file(data / file)) << file;
      for (const char* folder : {"TempImg", "Backup"}) EXPECT_TRUE(fs::is_directory(data / folder)) << folder;
      // The name ends with the day as dd-MM-yyyy, so on 5 March 2024 it would end with
      // 05-03-2024.opt.
      EXPECT_TRUE(fs::exists(data / "Backup" / ("Brivolampex_backup_Archive_newimage_" + today + ".opt")));
      // A portable start must leave nothing behind in the local data folder.
      EXPECT_EQ(fs::exists(local.path() / "Brivolampex"), !portable);

      // The lines below use the pointer, so the test has to stop here when it is empty.
      ASSERT_TRUE(Database);
      EXPECT_TRUE(Database->TableExists("table_annunci"));
      EXPECT_TRUE(Database->ColumnExists("dbfoto.table_foto", "data"));
      ResultTable backups = Database->Query("SELECT datainserimento FROM table_backup");
      ASSERT_EQ(backups.RowCount(), 1);
      // The first ten characters are the date, which changes daily. From index 10 on come a space
      // and the fixed time.
      EXPECT_EQ(backups.Field(0, 0).substr(10), " 00.00.01");
    }
    EXPECT_TRUE(dialogs.Texts().empty());
  }
}

// The data folder already exists when the creation step runs, so its existence can't be taken as a
// sign that the program folder's files were copied.
TEST(FirstStart, TheProgramFolderFilesAreCopiedAfterTheBrowserSetUpMadeTheFolder) {
  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
  exe.Write("Brivolampex.INI", "[Generale]\r\nAnnunciPerPagina=77\r\n");
  {
    sqlite3* archive = nullptr;
    ASSERT_EQ(sqlite3_open(exe.file("Archive.opt").c_str(), &archive), SQLITE_OK);
    // The row is written through plain SQLite, into a table with just two columns. Finding its
    // title later proves that this very file was copied and that the schema step kept its content.
    sqlite3_exec(archive, "CREATE TABLE table_annunci (id INTEGER PRIMARY KEY, titolo);"
                          "INSERT INTO table_annunci (titolo) VALUES ('Annuncio del programma');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(archive);
  }
  // ChooseDataFolder isn't given the local folder, so the variable leads it to the temporary one.
  // It is removed right after the call so that later code doesn't see it.
  setenv("XDG_DATA_HOME", local.path().c_str(), 1);
  const fs::path data = ChooseDataFolder(exe.path(), false);
  unsetenv("XDG_DATA_HOME");
  // Both ways of finding the folder must agree, or the browser would prepare one folder and the
  // creation step fill another.
  ASSERT_EQ(data, local.path() / "Brivolampex");
  // The real start order: the browser's profile is set up in the data folder first.
  platform::PrepareBrowserEnvironment(data);
  ASSERT_TRUE(fs::is_directory(data));
  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  EXPECT_NE(TempDataFolder::Read((data / "Brivolampex.INI").string()).find("AnnunciPerPagina=77"), std::string::npos);
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci").Scalar(), "Annuncio del programma");
}

TEST(FirstStart, SecondStartFindsThePhotoFileAndMovesNothing) {
  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
  {
    // The end of this block closes the databases and resets the globals, so the second start finds
    // only what is on disk, as a new process would.
    ResetStartupState state;
    ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, ?)", {"1", "abc", 1});
  }
  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  // The photo file now holds its table, so there is nothing to move. An existing file isn't enough
  // for this: the next test has an empty one and expects true.
  EXPECT_FALSE(PhotoMigrationNeeded);
  EXPECT_EQ(Database->Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ?", {"1"}).Scalar(), "abc");
  // The first start wrote this row, and the second must not add another.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_backup").Scalar(), "1");
  EXPECT_TRUE(Database->TableExists("table_foto"));  // the old place, created again, empty
}

TEST(FirstStart, PhotoFileLeftByAnInterruptedMoveGetsThePhotos) {
  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
  exe.Write("portable.1", "");
  {
    // The block closes this connection before the start opens the same file.
    SqliteDb old(exe.file("Archive.opt"));
    old.Execute(
        "CREATE TABLE table_foto (id INTEGER PRIMARY KEY, idannuncio TEXT, data TEXT, indice INT, datasmall TEXT)");
    old.Execute("INSERT INTO table_foto VALUES (?, ?, ?, ?, ?)", {7, "3", "foto", 2, "mini"});
  }
  // SQLite takes a file of zero bytes as a database without tables, so it opens normally and only
  // the lack of a table shows that the move never happened.
  exe.Write("ArchiveFoto.opt", "");  // created, then the program was ended before the move
  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  EXPECT_TRUE(PhotoMigrationNeeded);
  // Joining idannuncio 3, data foto and indice 2 gives 3foto2, so one comparison covers three
  // columns, under the id the row had before.
  EXPECT_EQ(Database->Query("SELECT idannuncio || data || indice FROM dbfoto.table_foto WHERE id = 7").Scalar(),
            "3foto2");
  // The small picture goes to a table of its own and keeps id 7 as well.
  EXPECT_EQ(Database->Query("SELECT data FROM table_fotosmall2 WHERE id = 7").Scalar(), "mini");
  EXPECT_TRUE(dialogs.Texts().empty());
}

TEST(FirstStart, NewUserGetsAnEmptySettingsFile) {
  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  EXPECT_TRUE(fs::is_regular_file(local.path() / "Brivolampex" / "Brivolampex.INI"));
}

TEST(DatabaseOpen, UnusableFilesEndTheStartWithAMessage) {
  struct Case {
    const char* name;
    const char* ini;
    bool damaged_archive;
    const char* message_start;
  } cases[] = {
      {"damaged file", "", true, "Impossibile aprire il database:\r\n"},
      {"network file missing", "[Generale]\r\npercorsodatabase=/nonexistent/share/Archive.opt\r\n", false,
       "Non riesco a raggiungere il database scelto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs;
    TempDataFolder exe;
    exe.Write("portable.1", "");
    exe.Write("Brivolampex.INI", c.ini);
    // These bytes don't begin with the SQLite header, so the file exists but can't be read as a
    // database.
    if (c.damaged_archive) exe.Write("Archive.opt", std::string(4096, '\x7f'));
    ResetStartupState state;
    EXPECT_FALSE(CreateDataFolderAndDatabases(exe.path(), exe.path()));
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    // rfind with position 0 can match only at the beginning, so this tests how the message starts
    // and leaves its remaining text free.
    EXPECT_EQ(dialogs.Texts()[0].rfind(c.message_start, 0), 0u) << dialogs.Texts()[0];
    EXPECT_FALSE(Database);
  }
}

TEST(Markers, SingleInstanceRuleUnlessAMarkerIsPresent) {
  struct Case {
    bool portable;
    bool multiuser;
    bool single;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
  for (const Case& c : cases) {
    TempDataFolder exe;
    // One marker has content and the other is empty, because only the presence of the file counts.
    if (c.portable) exe.Write("portable.1", "anything");
    if (c.multiuser) exe.Write("multiuser.1", "");
    ResetStartupState state;
    ReadMarkerFiles(exe.path());
    EXPECT_EQ(PortableMode, c.portable);
    EXPECT_EQ(MultiUserMode, c.multiuser);
    EXPECT_EQ(SingleInstanceCheckApplies(), c.single);
  }
}

// The data folder's reference file is replaced when missing, empty or of another time stamp.
TEST(ReferenceDatabase, TheProgramFolderCopyReplacesAMissingEmptyOrOtherCopy) {
  struct Case {
    const char* name;
    const char* data_bytes;  // nullptr: no copy in the data folder
    // Read only when there is a copy in the data folder, so its value has no effect in the first
    // case.
    bool same_time;
    bool replaced;
  } cases[] = {{"mancante", nullptr, false, true},
               {"vuoto con la stessa data", "", true, true},
               {"altra data", "vecchio", false, true},
               {"stessa data", "vecchio", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDataFolder exe, data;
    const std::string source = exe.Write("MultiConverter.opt", "riferimento");
    const fs::path target = data.path() / "MultiConverter.opt";
    if (c.data_bytes != nullptr) {
      data.Write("MultiConverter.opt", c.data_bytes);
      const auto when = fs::last_write_time(source);
      fs::last_write_time(target, c.same_time ? when : when - std::chrono::hours(30));
    }
    RefreshReferenceDatabase(exe.path(), data.path());
    // data_bytes is null only in a case that expects a replacement, so the null pointer is never
    // compared.
    EXPECT_EQ(TempDataFolder::Read(target.string()), c.replaced ? "riferimento" : c.data_bytes);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    // The copy has to take over the source's time. With a time of its own it would look different
    // at the next start and be replaced again.
    if (c.replaced) EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(source));
  }
}
