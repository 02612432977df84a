-- The totals of a month and of a year read only these columns of a profile's rows in a period. With all of them in
-- the index that finds those rows, a total reads the index alone and never the rows themselves. The index starts
-- with the columns of the one it replaces, so every read that used that one uses this one.

DROP INDEX idx_transactions_person_month;
CREATE INDEX idx_transactions_person_month_totals
    ON transactions(person_id, effective_date, category_id, flow_type, amount, is_refund, account_id);
