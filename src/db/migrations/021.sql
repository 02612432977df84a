-- Tags belong to a profile, and two profiles may each own a tag of the same name: the global UNIQUE(name) gives
-- way to UNIQUE(person_id, name) and person_id becomes required. Tags still without a profile go to the first
-- one. The runner switches foreign keys off for this script: with them on, dropping the old table would delete
-- its rows and cascade into transaction_tags and document_tags. Ids are copied unchanged, so the tag links keep
-- pointing at the right rows, and the runner checks every foreign key before it commits.

CREATE TABLE tags_new (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE RESTRICT,
    UNIQUE(person_id, name)
);

INSERT INTO tags_new (id, name, color, person_id)
SELECT id, name, color, COALESCE(person_id, 1) FROM tags ORDER BY id;

DROP TABLE tags;

ALTER TABLE tags_new RENAME TO tags;

CREATE INDEX idx_tags_person ON tags(person_id);
