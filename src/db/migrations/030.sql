-- The payments booked by hand (no import hash) that a bank file's lines may stand for are read by profile or by
-- account within the file's dates: these two partial indexes hold every column that read takes, so it walks the
-- index alone and never the rows. Imported rows carry a hash and stay out of both.

CREATE INDEX idx_transactions_booked_by_hand
    ON transactions(person_id, effective_date, date, account_id, amount, flow_type, counterparty, import_hash)
    WHERE import_hash IS NULL;
CREATE INDEX idx_transactions_booked_by_hand_on_account
    ON transactions(account_id, effective_date, date, amount, flow_type, counterparty, import_hash)
    WHERE import_hash IS NULL;
