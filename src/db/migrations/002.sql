-- The audit log learns the actions of the services beyond plain insert, update and delete. SQLite cannot change
-- a CHECK in place, so the table is rebuilt; its columns are unchanged, so every row is copied as it is.

CREATE TABLE audit_log_new (
    id INTEGER PRIMARY KEY,
    table_name TEXT NOT NULL,
    record_id INTEGER NOT NULL,
    action TEXT NOT NULL CHECK (action IN ('insert', 'update', 'delete', 'create', 'upsert', 'set', 'lock', 'unlock', 'copy_forward', 'catch_up', 'deactivate', 'commit')),
    old_values TEXT,
    new_values TEXT,
    person_id INTEGER,
    timestamp TEXT NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO audit_log_new SELECT * FROM audit_log;

DROP TABLE audit_log;

ALTER TABLE audit_log_new RENAME TO audit_log;

-- Dropping the old table took its index with it.
CREATE INDEX idx_audit_log_table ON audit_log(table_name, record_id);
