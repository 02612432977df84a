-- The line of the bank file that a staged row was read from, counted from 1 as an editor counts lines (the header
-- is line 1), so that a text about a row names it where the user finds it. Rows staged before have none.

ALTER TABLE import_staging ADD COLUMN source_line INTEGER;
