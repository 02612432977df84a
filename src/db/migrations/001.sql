-- The first schema: the ledger, its bookkeeping and the import staging area. Later migrations add columns to
-- some of these tables with ALTER TABLE, so each table here holds only the columns it had at this point.

CREATE TABLE schema_version (
    version INTEGER PRIMARY KEY,
    applied_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE persons (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    is_primary BOOLEAN DEFAULT 0
);

CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    bank_name TEXT DEFAULT 'ING',
    account_type TEXT NOT NULL CHECK (account_type IN ('current', 'savings', 'investment')),
    is_active BOOLEAN DEFAULT 1,
    deleted_at TEXT
);

CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE categories (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    flow_type_group TEXT NOT NULL CHECK (flow_type_group IN ('inflow', 'outflow', 'savings_transfer', 'debt_payment', 'internal_transfer')),
    scope TEXT DEFAULT 'personal' CHECK (scope IN ('personal', 'shared')),
    split_ratio REAL DEFAULT 0.5,
    sort_order INTEGER,
    is_active BOOLEAN DEFAULT 1,
    color TEXT,
    deleted_at TEXT
);

CREATE TABLE budgets (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE RESTRICT,
    year INTEGER NOT NULL,
    month INTEGER NOT NULL CHECK (month BETWEEN 1 AND 12),
    planned_amount INTEGER DEFAULT 0 CHECK (planned_amount >= 0),
    is_locked BOOLEAN DEFAULT 0,
    UNIQUE(person_id, category_id, year, month)
);

CREATE TABLE recurring_items (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    flow_type TEXT NOT NULL CHECK (flow_type IN ('inflow', 'outflow', 'savings_transfer', 'debt_payment')),
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE RESTRICT,
    amount INTEGER NOT NULL CHECK (amount > 0),
    billing_cycle TEXT DEFAULT 'monthly' CHECK (billing_cycle IN ('monthly', 'yearly', 'quarterly')),
    billing_day INTEGER DEFAULT 1 CHECK (billing_day BETWEEN 1 AND 31),
    start_date TEXT NOT NULL,
    end_date TEXT,
    is_active BOOLEAN DEFAULT 1,
    auto_create BOOLEAN DEFAULT 1,
    last_generated_at TEXT,
    deleted_at TEXT
);

-- A recurring item generates at most one transaction per period; manual rows (recurring_id NULL) never
-- conflict because NULLs are distinct in a UNIQUE constraint.
CREATE TABLE transactions (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE RESTRICT,
    destination_account_id INTEGER REFERENCES accounts(id) ON DELETE RESTRICT,
    date TEXT NOT NULL,
    effective_date TEXT NOT NULL,
    flow_type TEXT NOT NULL CHECK (flow_type IN ('inflow', 'outflow', 'savings_transfer', 'debt_payment', 'internal_transfer')),
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE RESTRICT,
    amount INTEGER NOT NULL CHECK (amount > 0),
    description TEXT,
    recurring_id INTEGER REFERENCES recurring_items(id),
    generated_for_period TEXT,
    import_hash TEXT,
    import_batch_id TEXT,
    UNIQUE(recurring_id, generated_for_period)
);

CREATE TABLE import_mappings (
    id INTEGER PRIMARY KEY,
    bank_name TEXT DEFAULT 'ING',
    counterparty_pattern TEXT,
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE RESTRICT
);

-- Tag names are unique across the whole database for now; migration 21 makes them unique per profile.
CREATE TABLE tags (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    color TEXT
);

CREATE TABLE transaction_tags (
    transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (transaction_id, tag_id)
);

CREATE TABLE debts (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    original_amount INTEGER NOT NULL CHECK (original_amount > 0),
    current_balance INTEGER NOT NULL CHECK (current_balance >= 0),
    interest_rate REAL DEFAULT 0,
    minimum_payment INTEGER,
    start_date TEXT NOT NULL,
    category_id INTEGER REFERENCES categories(id) ON DELETE RESTRICT,
    is_active BOOLEAN DEFAULT 1
);

CREATE TABLE savings_goals (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    target_amount INTEGER NOT NULL CHECK (target_amount > 0),
    target_date TEXT,
    category_id INTEGER REFERENCES categories(id) ON DELETE RESTRICT,
    is_active BOOLEAN DEFAULT 1
);

CREATE TABLE balance_snapshots (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE RESTRICT,
    date TEXT NOT NULL,
    balance INTEGER NOT NULL,
    UNIQUE(account_id, date)
);

CREATE TABLE alerts (
    id INTEGER PRIMARY KEY,
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
    threshold REAL DEFAULT 0.85,
    is_enabled BOOLEAN DEFAULT 1
);

-- person_id has no foreign key on purpose: the audit trail outlives the profile it mentions.
CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY,
    table_name TEXT NOT NULL,
    record_id INTEGER NOT NULL,
    action TEXT NOT NULL CHECK (action IN ('insert', 'update', 'delete')),
    old_values TEXT,
    new_values TEXT,
    person_id INTEGER,
    timestamp TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE backups (
    id INTEGER PRIMARY KEY,
    timestamp TEXT NOT NULL,
    file_path TEXT NOT NULL,
    size_bytes INTEGER
);

-- duplicate_of_id names a transaction but is only a hint for the review screen, so it has no foreign key.
CREATE TABLE import_staging (
    id INTEGER PRIMARY KEY,
    batch_id TEXT NOT NULL,
    raw_date TEXT,
    raw_amount TEXT,
    raw_description TEXT,
    raw_counterparty TEXT,
    parsed_date TEXT,
    parsed_amount INTEGER,
    suggested_flow_type TEXT,
    suggested_category_id INTEGER REFERENCES categories(id),
    computed_hash TEXT,
    duplicate_of_id INTEGER,
    validation_error TEXT,
    is_confirmed BOOLEAN DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_transactions_effective_date ON transactions(effective_date);
CREATE INDEX idx_transactions_category ON transactions(category_id, effective_date);
CREATE INDEX idx_transactions_person_month ON transactions(person_id, effective_date);
CREATE INDEX idx_transactions_import_hash ON transactions(import_hash);
CREATE INDEX idx_budgets_lookup ON budgets(person_id, year, month);
CREATE INDEX idx_audit_log_table ON audit_log(table_name, record_id);
