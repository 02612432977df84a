-- Import batches become the lasting history of imports: a batch is 'staging' while its rows are reviewed and
-- 'committed' afterwards, and it survives its importing profile (person_id becomes NULL). The profiles that
-- received a committed batch are recorded in import_batch_participants.

CREATE TABLE import_batches_new (
    batch_id TEXT PRIMARY KEY,
    person_id INTEGER REFERENCES persons(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'staging' CHECK (status IN ('staging', 'committed')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    committed_at TEXT,
    committed_account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL
);

-- Until now a batch row only existed while its rows were staged.
INSERT INTO import_batches_new (batch_id, person_id, status, created_at)
SELECT batch_id, person_id, 'staging', created_at FROM import_batches ORDER BY rowid;

DROP TABLE import_batches;

ALTER TABLE import_batches_new RENAME TO import_batches;

CREATE TABLE import_batch_participants (
    batch_id TEXT NOT NULL REFERENCES import_batches(batch_id) ON DELETE CASCADE,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE CASCADE,
    imported_count INTEGER NOT NULL,
    PRIMARY KEY (batch_id, person_id)
);

-- Batches committed before this version left only their id on the transactions. Each becomes a committed batch
-- whose importer and commit time are unknown; its account is known only when all its transactions share one.
INSERT OR IGNORE INTO import_batches (batch_id, person_id, status, created_at, committed_at, committed_account_id)
SELECT import_batch_id,
       NULL,
       'committed',
       datetime('now'),
       NULL,
       CASE WHEN COUNT(DISTINCT account_id) = 1 THEN MIN(account_id) END
FROM transactions
WHERE import_batch_id IS NOT NULL
GROUP BY import_batch_id
ORDER BY import_batch_id;

INSERT OR IGNORE INTO import_batch_participants (batch_id, person_id, imported_count)
SELECT import_batch_id, person_id, COUNT(*)
FROM transactions
WHERE import_batch_id IS NOT NULL
GROUP BY import_batch_id, person_id
ORDER BY import_batch_id, person_id;
