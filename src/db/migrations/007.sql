-- Periodic commitments: bills that come monthly, quarterly or yearly and are reserved for month by month.

CREATE TABLE periodic_commitments (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE RESTRICT,
    amount INTEGER NOT NULL CHECK (amount > 0),
    period TEXT NOT NULL CHECK (period IN ('monthly', 'quarterly', 'yearly')),
    start_date TEXT NOT NULL,
    end_date TEXT,
    account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
    recurring_item_id INTEGER REFERENCES recurring_items(id) ON DELETE SET NULL,
    is_active BOOLEAN DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    deleted_at TEXT
);

CREATE INDEX idx_commitments_person ON periodic_commitments(person_id, is_active);
CREATE INDEX idx_commitments_category ON periodic_commitments(category_id);
