-- Transactions marked as the payment of a commitment. A transaction pays at most one commitment, hence the key on
-- transaction_id alone; the link goes with either side.

CREATE TABLE commitment_payments (
    commitment_id INTEGER NOT NULL REFERENCES periodic_commitments(id) ON DELETE CASCADE,
    transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (transaction_id)
);

CREATE INDEX idx_commitment_payments_commitment ON commitment_payments(commitment_id);
