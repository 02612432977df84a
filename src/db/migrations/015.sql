-- A staged import row can be committed as a refund.
ALTER TABLE import_staging ADD COLUMN is_refund INTEGER NOT NULL DEFAULT 0;
