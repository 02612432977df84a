-- How a commitment shows in the months: in its billing months ('cadence') or evenly spread ('spread').
-- Existing commitments keep the behaviour they had, which is 'cadence'.
ALTER TABLE periodic_commitments ADD COLUMN allocation_mode TEXT NOT NULL DEFAULT 'cadence' CHECK (allocation_mode IN ('cadence', 'spread'));
