CREATE TABLE archive(arc_id INTEGER primary key, arc_set INTEGER, arc_size DECIMAL(10, -2) DEFAULT -1.5e+3, arc_blob BLOB DEFAULT x'0A', -- end
UNIQUE(arc_set, arc_name))