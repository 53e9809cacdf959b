#pragma once
#include <QDialog>
#include <functional>

class NolvarisButton;
class QLabel;

// The sheet before an export: what the accountant package holds and how many records go into it.
class AccountantPackagePreview : public QDialog
{
    Q_OBJECT
public:
    AccountantPackagePreview(qint64 receiptCount, qint64 reviewCount, std::function<void()> onCancel,
                             std::function<void()> onContinue, QWidget *parent = nullptr);

    // "1 receipt record", "12 receipt records"; "1 record to review", "0 records to review".
    static QString receiptCountText(qint64 count);
    static QString reviewCountText(qint64 count);

    QString countsText() const;
    NolvarisButton *cancelButton() const { return m_cancel; }
    NolvarisButton *continueButton() const { return m_continue; }

    // Escape cancels and Return continues; the window closes the sheet.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_onCancel;
    std::function<void()> m_onContinue;
    QLabel *m_receiptCount = nullptr;
    QLabel *m_reviewCount = nullptr;
    NolvarisButton *m_cancel = nullptr;
    NolvarisButton *m_continue = nullptr;
};
