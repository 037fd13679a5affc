#pragma once
// The full-text table and triggers `sqlite-utils enable-fts <file> rom rom_romfile
// --create-triggers` adds to a settings file: the program does not trust a file's schema
// to reach a virtual table, so every write of the ROM settings fails.
namespace lumo::test {

inline constexpr char kRomFullTextTriggersSql[] =
    "CREATE VIRTUAL TABLE rom_fts USING fts5(rom_romfile, content=[rom]);"
    "CREATE TRIGGER rom_ai AFTER INSERT ON rom BEGIN INSERT INTO rom_fts (rowid, rom_romfile) "
    "VALUES (new.rowid, new.rom_romfile); END;"
    "CREATE TRIGGER rom_ad AFTER DELETE ON rom BEGIN INSERT INTO rom_fts (rom_fts, rowid, rom_romfile) "
    "VALUES('delete', old.rowid, old.rom_romfile); END;"
    "CREATE TRIGGER rom_au AFTER UPDATE ON rom BEGIN INSERT INTO rom_fts (rom_fts, rowid, rom_romfile) "
    "VALUES('delete', old.rowid, old.rom_romfile); INSERT INTO rom_fts (rowid, rom_romfile) "
    "VALUES (new.rowid, new.rom_romfile); END;";

} // namespace lumo::test
