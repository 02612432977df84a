-- At most one commitment that is not soft-deleted per recurring item; an inactive one still counts. A database
-- that already holds two such commitments cannot build the index, and the migration fails and rolls back.

CREATE UNIQUE INDEX idx_commitment_recurring_item_live ON periodic_commitments(recurring_item_id)
WHERE recurring_item_id IS NOT NULL AND deleted_at IS NULL;
