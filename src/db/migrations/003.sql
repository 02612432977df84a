-- The counterparty of a transaction, kept apart from its description.
ALTER TABLE transactions ADD COLUMN counterparty TEXT;
