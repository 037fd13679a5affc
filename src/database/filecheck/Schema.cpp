#include "database/filecheck/Schema.h"

#include <array>

namespace {

constexpr std::array kStatements = {
    "PRAGMA page_size=16384;",
    "CREATE TABLE IF NOT EXISTS configuration(cfg_key TEXT, cfg_value TEXT, UNIQUE (cfg_key));",
    // Another tool may have rebuilt the table without its UNIQUE: the row is looked for.
    "INSERT INTO configuration(cfg_key, cfg_value) SELECT 'created by', 'Lumoscrive 2.0.3' "
    "WHERE NOT EXISTS (SELECT 1 FROM configuration WHERE cfg_key='created by');",
    "CREATE TABLE IF NOT EXISTS scripts(scr_filename TEXT, UNIQUE (scr_filename));",
    "CREATE TABLE IF NOT EXISTS log(log_severity INTEGER, log_date TEXT, log_text TEXT);",
    "CREATE TABLE IF NOT EXISTS archive(arc_id INTEGER primary key, arc_set INTEGER, arc_name TEXT, "
    "arc_date_added TEXT,arc_selections INTEGER, arc_selected INTEGER, arc_omit INTEGER, "
    "arc_date_last_selected TEXT, arc_sortval INTEGER,UNIQUE(arc_set, arc_name));",
    // The next file of the no-repeat order is the first entry here, whatever the size of
    // the archive. It holds only the rows still to be dealt, so that no other statement's
    // plan or order of rows changes: the search, the list and the pick by position go on
    // reading the set by its key.
    "CREATE INDEX IF NOT EXISTS archive_undealt ON archive(arc_set, arc_sortval) WHERE arc_selected=0 AND "
    "arc_omit=0;",
    "CREATE TABLE IF NOT EXISTS guiconfig(cfg_key TEXT, cfg_value TEXT, UNIQUE(cfg_key));",
    "CREATE TABLE IF NOT EXISTS peripherals(per_model INTEGER PRIMARY KEY, per_peripherals INTEGER, "
    "UNIQUE(per_model));",
    "CREATE TABLE IF NOT EXISTS recent(rec_type INTEGER, rec_order INTEGER, rec_filename TEXT);",
    "CREATE TABLE IF NOT EXISTS blob(blb_id INTEGER PRIMARY KEY, blb_type INTEGER, blb_originalsize INTEGER, "
    "blb_compression INTEGER, blb_timestamp TEXT, blb_freetext TEXT, blb_data BLOB);",
    "CREATE TABLE IF NOT EXISTS windows(win_id INTEGER, win_x INTEGER, win_y INTEGER, win_width INTEGER, "
    "win_height INTEGER, win_state INTEGER, UNIQUE (win_id));",
    "CREATE TABLE IF NOT EXISTS breakpoints(brk_id, brk_machine INTEGER, brk_type INTEGER, brk_address INTEGER, "
    "brk_addressmask INTEGER, brk_rom INTEGER, brk_ram INTEGER, brk_enabled INTEGER, brk_oneshot INTEGER, "
    "brk_condition TEXT,brk_hitcounttype INTEGER, brk_hitcount INTEGER, brk_hitcountparam INTEGER, "
    "brk_text TEXT);",
    "CREATE TABLE IF NOT EXISTS messages_shown(msh_id INTEGER, UNIQUE(msh_id));",
    "CREATE TABLE IF NOT EXISTS rzxpart(rzp_type INTEGER, rzp_id INTEGER, rzp_creationtime TEXT, "
    "rzp_blobid INTEGER, rzp_snaptype INTEGER, rzp_snapformat INTEGER, rzp_tstates INTEGER,UNIQUE(rzp_id));",
    "CREATE TABLE IF NOT EXISTS dbgmemorytab(dmt_tabnum INTEGER,dmt_address INTEGER,dmt_expression TEXT,"
    "dmt_follow INTEGER,dmt_finddata TEXT,dmt_replacedata TEXT,dmt_count TEXT,dmt_tab_name TEXT,"
    "UNIQUE(dmt_tabnum));",
    "CREATE TABLE IF NOT EXISTS rom(rom_type INTEGER PRIMARY KEY, rom_userom INTEGER, rom_romfile TEXT, "
    "rom_usesymbol INTEGER, rom_symboltype INTEGER, rom_symbolfile TEXT,rom_uselisting INTEGER, "
    "rom_listingfile TEXT);",
    "CREATE TABLE IF NOT EXISTS dbgcache(dch_id INTEGER PRIMARY KEY, dch_type INTEGER, dch_srctype INTEGER, "
    "dch_origfile TEXT, dch_origfiletime INTEGER, dch_blobid INTEGER);",
    "CREATE TABLE IF NOT EXISTS snapcustom(snc_uuid TEXT,snc_displayname TEXT,snc_model INTEGER,"
    "snc_peripherals INTEGER, snc_ambiguousmodel INTEGER,UNIQUE(snc_uuid));",
    "CREATE TABLE IF NOT EXISTS snippet(snp_type INTEGER, snp_num INTEGER, snp_name TEXT, snp_code TEXT);",
};

} // namespace

std::span<const char* const> SchemaStatements()
{
    return kStatements;
}
