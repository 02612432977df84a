-- Profile ownership. Categories, import mappings and tags get an owning profile; rows written before profiles
-- existed belong to the first profile. Accounts may be seen by several profiles through person_accounts, which
-- starts with one owner link per existing account.

ALTER TABLE categories ADD COLUMN person_id INTEGER REFERENCES persons(id) ON DELETE RESTRICT;
ALTER TABLE import_mappings ADD COLUMN person_id INTEGER REFERENCES persons(id) ON DELETE RESTRICT;
ALTER TABLE tags ADD COLUMN person_id INTEGER REFERENCES persons(id) ON DELETE RESTRICT;

UPDATE categories SET person_id = 1 WHERE person_id IS NULL;
UPDATE import_mappings SET person_id = 1 WHERE person_id IS NULL;
UPDATE tags SET person_id = 1 WHERE person_id IS NULL;

CREATE TABLE person_accounts (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    include_in_budget BOOLEAN DEFAULT 1,
    role TEXT DEFAULT 'owner' CHECK (role IN ('owner', 'viewer')),
    UNIQUE(person_id, account_id)
);

INSERT INTO person_accounts (person_id, account_id, include_in_budget, role)
SELECT person_id, id, 1, 'owner' FROM accounts ORDER BY id;

-- An existing setting is kept: this only fills the gap on databases that never had one.
INSERT OR IGNORE INTO settings (key, value) VALUES ('last_active_person_id', '1');

CREATE INDEX idx_categories_person ON categories(person_id);
CREATE INDEX idx_import_mappings_person ON import_mappings(person_id);
CREATE INDEX idx_tags_person ON tags(person_id);
CREATE INDEX idx_person_accounts_person ON person_accounts(person_id);
CREATE INDEX idx_person_accounts_account ON person_accounts(account_id);
