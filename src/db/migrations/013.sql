-- Automatic payment links for imported transactions, and a memory of the candidates the user rejected. A rejected
-- candidate is remembered by its import hash as well, so it stays rejected when the transaction is deleted and
-- imported again; the transaction link itself is only cleared then.

ALTER TABLE periodic_commitments ADD COLUMN auto_link BOOLEAN DEFAULT 0;

CREATE TABLE commitment_ignored_payments (
    id INTEGER PRIMARY KEY,
    commitment_id INTEGER NOT NULL REFERENCES periodic_commitments(id) ON DELETE CASCADE,
    transaction_id INTEGER NULL REFERENCES transactions(id) ON DELETE SET NULL,
    import_hash TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_cip_commitment ON commitment_ignored_payments(commitment_id);
CREATE INDEX idx_cip_hash ON commitment_ignored_payments(import_hash) WHERE import_hash IS NOT NULL;
