-- A payment typed by hand on an account is found through the profile index of the payments booked by hand: the
-- account's rows are those of the profiles that have rows there, so the index by account was a second entry every
-- typed write paid for.

DROP INDEX idx_transactions_booked_by_hand_on_account;
