-- A bank download may hold the rows of several of the household's accounts. Each staged row keeps the account
-- number the bank wrote for it, so that a commit books only the rows of the account it imports into; and an
-- account keeps the number it was last imported from, which the next file of that account is recognised by.

ALTER TABLE import_staging ADD COLUMN own_account TEXT;
ALTER TABLE accounts ADD COLUMN import_account_number TEXT;
