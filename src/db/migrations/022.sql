-- The extra fields the banks' exports carry: the counter-account, the bank's own transaction type and a memo
-- apart from the description, on committed transactions and on staged rows alike.

ALTER TABLE transactions ADD COLUMN counter_iban TEXT;
ALTER TABLE transactions ADD COLUMN mutation_type TEXT;
ALTER TABLE transactions ADD COLUMN memo TEXT;

ALTER TABLE import_staging ADD COLUMN counter_iban TEXT;
ALTER TABLE import_staging ADD COLUMN mutation_type TEXT;
ALTER TABLE import_staging ADD COLUMN memo TEXT;
