-- Draft splits of a staged import row, mirroring transaction_splits until the batch is committed.

CREATE TABLE import_staging_splits (
    id INTEGER PRIMARY KEY,
    staging_row_id INTEGER NOT NULL REFERENCES import_staging(id) ON DELETE CASCADE,
    category_id INTEGER NOT NULL REFERENCES categories(id),
    amount INTEGER NOT NULL CHECK (amount > 0),
    note TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_import_splits_row ON import_staging_splits(staging_row_id);
