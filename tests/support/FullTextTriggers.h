#pragma once
// The full-text table and triggers `sqlite-utils enable-fts <file> rom rom_romfile
// --create-triggers` adds to a settings file: the program does not trust a file's schema
// to reach a virtual table, so every write of the ROM settings fails.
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

} // namespace lumo::test
