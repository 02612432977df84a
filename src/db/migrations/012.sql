-- The first year the planner shows for a profile; NULL keeps the default of one year before the current year.
ALTER TABLE persons ADD COLUMN planning_start_year INTEGER;
