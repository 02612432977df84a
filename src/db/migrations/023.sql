-- Not every bank gives an IBAN for the counter-party; the column holds whatever account reference the bank gave.
-- Renaming keeps the values.

ALTER TABLE transactions RENAME COLUMN counter_iban TO counter_account;
ALTER TABLE import_staging RENAME COLUMN counter_iban TO counter_account;
