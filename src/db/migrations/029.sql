-- Which accounts a profile's rows are on: a profile counts none of its rows on an account it no longer has, and
-- whether it has any is one look-up here per account rather than a walk over all of its rows.

CREATE INDEX idx_transactions_account_person ON transactions(account_id, person_id);
