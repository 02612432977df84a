-- A refund is stored as an outflow with this flag and counts negative in the totals.
ALTER TABLE transactions ADD COLUMN is_refund INTEGER NOT NULL DEFAULT 0;
