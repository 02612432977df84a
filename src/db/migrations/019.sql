-- Recurring items are booked on an account of their own. Where the profile has exactly one live, active linked
-- account there is no choice to make, so existing items get that one; every other item stays NULL, which keeps it
-- from generating until the user picks an account.

ALTER TABLE recurring_items ADD COLUMN account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL;

UPDATE recurring_items
SET account_id = (
    SELECT person_accounts.account_id
    FROM person_accounts
    JOIN accounts ON accounts.id = person_accounts.account_id
    WHERE person_accounts.person_id = recurring_items.person_id
      AND accounts.deleted_at IS NULL
      AND accounts.is_active = 1
)
WHERE (
    SELECT COUNT(*)
    FROM person_accounts
    JOIN accounts ON accounts.id = person_accounts.account_id
    WHERE person_accounts.person_id = recurring_items.person_id
      AND accounts.deleted_at IS NULL
      AND accounts.is_active = 1
) = 1;
