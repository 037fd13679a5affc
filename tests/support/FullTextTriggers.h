#pragma once
// The full-text tables and triggers `sqlite-utils enable-fts <file> <table> <column>
// --create-triggers` adds to a settings file: they never run at the program's writes, so
// the index follows them only when the tool rebuilds it.
namespace lumo::test {

// Its own text, brackets and line breaks included.
inline constexpr char kRomFullTextTriggersSql[] =
    "CREATE VIRTUAL TABLE [rom_fts] USING FTS5 (\n    [rom_romfile],\n    content=[rom]\n);"
    "\nCREATE TRIGGER [rom_ai] AFTER INSERT ON [rom] BEGIN\n  INSERT INTO [rom_fts] (rowid, "
    "[rom_romfile]) VALUES (new.rowid, new.[rom_romfile]);\nEND;\nCREATE TRIGGER [rom_ad] "
    "AFTER DELETE ON [rom] BEGIN\n  INSERT INTO [rom_fts] ([rom_fts], rowid, [rom_romfile]) "
    "VALUES('delete', old.rowid, old.[rom_romfile]);\nEND;\nCREATE TRIGGER [rom_au] AFTER "
    "UPDATE ON [rom] BEGIN\n  INSERT INTO [rom_fts] ([rom_fts], rowid, [rom_romfile]) "
    "VALUES('delete', old.rowid, old.[rom_romfile]);\n  INSERT INTO [rom_fts] (rowid, "
    "[rom_romfile]) VALUES (new.rowid, new.[rom_romfile]);\nEND;";

// `sqlite-utils enable-fts <file> log log_text --create-triggers`.
inline constexpr char kLogFullTextTriggersSql[] =
    "CREATE VIRTUAL TABLE [log_fts] USING FTS5 (\n    [log_text],\n    content=[log]\n);"
    "\nCREATE TRIGGER [log_ai] AFTER INSERT ON [log] BEGIN\n  INSERT INTO [log_fts] (rowid, "
    "[log_text]) VALUES (new.rowid, new.[log_text]);\nEND;\nCREATE TRIGGER [log_ad] "
    "AFTER DELETE ON [log] BEGIN\n  INSERT INTO [log_fts] ([log_fts], rowid, [log_text]) "
    "VALUES('delete', old.rowid, old.[log_text]);\nEND;\nCREATE TRIGGER [log_au] AFTER "
    "UPDATE ON [log] BEGIN\n  INSERT INTO [log_fts] ([log_fts], rowid, [log_text]) "
    "VALUES('delete', old.rowid, old.[log_text]);\n  INSERT INTO [log_fts] (rowid, "
    "[log_text]) VALUES (new.rowid, new.[log_text]);\nEND;";

} // namespace lumo::test
